#ifndef KA_BENCH_CONSOLE_SIDE_H
#define KA_BENCH_CONSOLE_SIDE_H

// A benchmark that is the control program and the console beside the real
// gather process: InitManipulator at rate while a thread connects the
// console's two ends, the command channel (5100) and gather's console port
// (5200), whose connection lets gather go on to the runtime's 5300.

#include <thread>

#include "network/KaProtocol.h"
#include "runtime/arm3.h"
#include "support/Peer.h"

inline void benchStartAsConsole(int rate, Peer& user, Peer& console) {
  std::thread consoleSide([&] {
    user.connect(KA_PORT_COMMAND);
    console.connect(KA_PORT_CONSOLE);
  });
  InitManipulator(rate);
  consoleSide.join();
}

#endif
