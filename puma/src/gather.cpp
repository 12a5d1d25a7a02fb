// gather: the logger. Listens for the console on port 5200, connects to the
// control program's gather channel on port 5300, and records each recording
// the control program announces into a MAT-file matrix "A", one sample per
// row (KaGatherLogger). The console's exit action, SIGINT or SIGTERM end it,
// as does the loss of both peers; a recording under way is then saved with
// the samples that came. It takes no arguments; KA_PORT_BASE moves both
// ports with the rest of the session's (base + 100 and base + 200), and a
// base it cannot use ends it at once with status 2.

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "KaGatherLogger.h"

namespace {

volatile sig_atomic_t stopSignal = 0;

void onStop(int signo) { stopSignal = signo; }

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // A file-size limit makes a write fail (and the save be reported) instead
  // of ending the program.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);

  KaPortPlan ports;
  char why[200];
  if (!KaPortPlan::fromEnvironment(&ports, why, sizeof(why))) {
    fprintf(stderr, "gather: %s\n", why);
    return 2;
  }
  KaGatherLogger logger;
  logger.connect(ports);

  // From here on SIGINT and SIGTERM end the logger in order. They are taken
  // only while the logger sleeps, so that one arriving between a look at the
  // flag and the sleep is not missed.
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigset_t stops, unblocked;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &unblocked);
  sigdelset(&unblocked, SIGINT);
  sigdelset(&unblocked, SIGTERM);

  return logger.run(&stopSignal, &unblocked);
}
