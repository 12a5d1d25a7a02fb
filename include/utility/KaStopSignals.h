#ifndef KA_STOP_SIGNALS_H
#define KA_STOP_SIGNALS_H

#include <signal.h>
#include <string.h>

// How a command-line tool stops in order: SIGINT, SIGTERM and SIGHUP run
// `handler` (which sets a flag the tool looks at), without SA_RESTART, so
// that a call they interrupt returns early.
inline void kaCatchStopSignals(void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

#endif
