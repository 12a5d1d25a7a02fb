#include "KaRuntimeSignals.h"

#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "KaArmAccess.h"
#include "KaSafeStop.h"

// Present only in a program built with a sanitizer, which ends a program it
// finds at fault with _exit rather than a signal.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

const int kFatal[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
const int kFatalCount = sizeof(kFatal) / sizeof(kFatal[0]);
// Stop signals whatever the program's handler, unless ignored.
const int kAlwaysStop[] = {SIGINT, SIGTERM};
// Stop signals while at their default action, which ends the process.
const int kDefaultStop[] = {SIGHUP,  SIGQUIT,   SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,  SIGXCPU,
                            SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

const int kMaxSignal = 65;
struct sigaction old_G[kMaxSignal];
volatile sig_atomic_t installed_G[kMaxSignal];
volatile sig_atomic_t anyInstalled_G = 0;
volatile sig_atomic_t pending_G = 0;
KaArmAccess* access_G = nullptr;
KaSafeStop* stop_G = nullptr;
volatile pid_t servoTid_G = 0;

// The servo thread's stack may be the one that overflowed: the handlers run
// on this one. Static, so that nothing is allocated for it.
alignas(16) char altStack_G[128 * 1024];
stack_t oldAltStack_G;
int altStackSet_G = 0;

void onStop(int signo) { pending_G = signo; }

void onSanitizerDeath() { KaRuntimeSignals::makeArmSafe(); }

void onFatal(int signo) {
  KaRuntimeSignals::makeArmSafe();
  KaRuntimeSignals::takeCourse(signo);
}

void installOne(int signo, void (*handler)(int), int flags) {
  if (signo <= 0 || signo >= kMaxSignal) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags | SA_ONSTACK;
  if (sigaction(signo, &sa, &old_G[signo]) == 0) installed_G[signo] = 1;
}

bool disposition(int signo, struct sigaction* now) { return sigaction(signo, nullptr, now) == 0; }

}  // namespace

void KaRuntimeSignals::install(KaArmAccess* access, KaSafeStop* stop) {
  restore();
  access_G = access;
  stop_G = stop;
  servoTid_G = static_cast<pid_t>(syscall(SYS_gettid));
  pending_G = 0;

  stack_t ss;
  memset(&ss, 0, sizeof(ss));
  ss.ss_sp = altStack_G;
  ss.ss_size = sizeof(altStack_G);
  altStackSet_G = sigaltstack(&ss, &oldAltStack_G) == 0;

  struct sigaction now;
  for (int signo : kFatal)
    if (disposition(signo, &now) && now.sa_handler != SIG_IGN) installOne(signo, onFatal, SA_NODEFER);
  for (int signo : kAlwaysStop)
    if (disposition(signo, &now) && now.sa_handler != SIG_IGN) installOne(signo, onStop, SA_RESTART);
  for (int signo : kDefaultStop)
    if (disposition(signo, &now) && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL)
      installOne(signo, onStop, SA_RESTART);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX && signo < kMaxSignal; signo++)
    if (disposition(signo, &now) && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL)
      installOne(signo, onStop, SA_RESTART);
  anyInstalled_G = 1;
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(onSanitizerDeath);
}

void KaRuntimeSignals::restore() {
  if (!anyInstalled_G) return;
  anyInstalled_G = 0;
  for (int signo = 1; signo < kMaxSignal; signo++) {
    if (!installed_G[signo]) continue;
    installed_G[signo] = 0;
    sigaction(signo, &old_G[signo], nullptr);
  }
  if (altStackSet_G && static_cast<pid_t>(syscall(SYS_gettid)) == servoTid_G) {
    // Only the servo thread can put its own stack back; a handler running on
    // the alternate stack keeps it (the kernel refuses, harmlessly).
    sigaltstack(&oldAltStack_G, nullptr);
    altStackSet_G = 0;
  }
}

int KaRuntimeSignals::pending() { return pending_G; }

void KaRuntimeSignals::clearPending() { pending_G = 0; }

void KaRuntimeSignals::takeCourse(int signo) {
  restore();
  raise(signo);
}

void KaRuntimeSignals::makeArmSafe() {
  if (!access_G || !stop_G) return;
  if (static_cast<pid_t>(syscall(SYS_gettid)) == servoTid_G) {
    // The servo thread itself: whatever it was doing is never resumed.
    access_G->closeNow();
  } else {
    // Another thread: let an operation of the servo thread finish (a few
    // microseconds) rather than mix its writes with ours; a servo thread
    // that never comes out is overruled.
    for (long i = 0; i < 20000 && access_G->tryClose() == 0; i++) {
      struct timespec t = {0, 1000};
      nanosleep(&t, nullptr);
    }
    access_G->closeNow();
  }
  stop_G->apply();
}
