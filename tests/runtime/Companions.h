#ifndef KA_TEST_COMPANIONS_H
#define KA_TEST_COMPANIONS_H

// The console and the logger as a test plays them: the far ends of the
// command channel (port 5100) and the gather channel (port 5300; both as
// testPorts() places them) of a
// runtime in this process, connected from a thread while InitManipulator
// waits for them.

#include <functional>
#include <thread>

#include "network/KaProtocol.h"
#include "support/Peer.h"
#include "support/Processes.h"

// Connects the console, then the logger, from a thread of its own.
class Companions {
public:
  Peer user;
  Peer gather;

  void start() {
    thread_ = std::thread([this] {
      user.connect(testPorts().command());
      if (beforeGather_) beforeGather_();
      gather.connect(testPorts().gather());
    });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // Runs between the two connections, on the connecting thread.
  template <class F>
  void beforeGather(F f) {
    beforeGather_ = f;
  }
  ~Companions() { join(); }

private:
  std::thread thread_;
  std::function<void()> beforeGather_;
};

#endif
