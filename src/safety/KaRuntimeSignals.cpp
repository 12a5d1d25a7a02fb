#include "safety/KaRuntimeSignals.h"

#include <atomic>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/KaRealtime.h"
#include "safety/KaArmAccess.h"
#include "safety/KaSafeStop.h"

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

// Shared by the handlers, the servo thread and the watchdog's thread (which
// takes a pending signal when the servo thread is stuck, and may restore the
// dispositions): lock-free atomics, so the handlers may use them too.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers need lock-free atomics");
static_assert(std::atomic<KaArmAccess*>::is_always_lock_free, "the signal handlers need lock-free atomics");
const int kMaxSignal = 65;
struct sigaction old_G[kMaxSignal];  // published by anyInstalled_G
std::atomic<int> installed_G[kMaxSignal];
std::atomic<int> anyInstalled_G(0);
std::atomic<int> pending_G(0);
std::atomic<KaArmAccess*> access_G(nullptr);
std::atomic<KaSafeStop*> stop_G(nullptr);
std::atomic<pid_t> servoTid_G(0);
// The fault hook: the context is stored before the hook, and the hook
// cleared first, so a handler that finds a hook finds its context.
std::atomic<KaRuntimeSignals::FaultHook> faultHook_G(nullptr);
std::atomic<void*> faultContext_G(nullptr);
static_assert(std::atomic<KaRuntimeSignals::FaultHook>::is_always_lock_free,
              "the signal handlers need lock-free atomics");

// The servo thread's stack may be the one that overflowed: the handlers run
// on this one. Static, so that nothing is allocated for it.
alignas(16) char altStack_G[KA_SMALL_STACK_BYTES];
stack_t oldAltStack_G;
std::atomic<int> altStackSet_G(0);

void onStop(int signo) { pending_G.store(signo, std::memory_order_release); }

// Once the arm is safe: what the run still has to say (the ring's end).
void callFaultHook(int signo) {
  KaRuntimeSignals::FaultHook hook = faultHook_G.load(std::memory_order_acquire);
  if (hook) hook(faultContext_G.load(std::memory_order_acquire), signo);
}

#ifndef __SANITIZE_THREAD__
void onSanitizerDeath() {
  KaRuntimeSignals::makeArmSafe();
  callFaultHook(0);
}
#endif

void onFatal(int signo) {
  KaRuntimeSignals::makeArmSafe();
  callFaultHook(signo);
  KaRuntimeSignals::takeCourse(signo);
}

void installOne(int signo, void (*handler)(int), int flags) {
  if (signo <= 0 || signo >= kMaxSignal) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags | SA_ONSTACK;
  if (sigaction(signo, &sa, &old_G[signo]) == 0) installed_G[signo].store(1, std::memory_order_relaxed);
}

bool disposition(int signo, struct sigaction* now) { return sigaction(signo, nullptr, now) == 0; }

}  // namespace

void KaRuntimeSignals::install(KaArmAccess* access, KaSafeStop* stop) {
  restore();
  access_G.store(access, std::memory_order_release);
  stop_G.store(stop, std::memory_order_release);
  servoTid_G.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_release);
  pending_G.store(0, std::memory_order_release);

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
  anyInstalled_G.store(1, std::memory_order_release);
#ifndef __SANITIZE_THREAD__
  // Not under the thread sanitizer: its death comes from inside a race
  // report, and the replayed writes would be reported again from there.
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(onSanitizerDeath);
#endif
}

void KaRuntimeSignals::restore() {
  // Whoever takes the flag puts the dispositions back, each exactly once.
  if (!anyInstalled_G.exchange(0, std::memory_order_acq_rel)) return;
  for (int signo = 1; signo < kMaxSignal; signo++) {
    if (!installed_G[signo].exchange(0, std::memory_order_relaxed)) continue;
    sigaction(signo, &old_G[signo], nullptr);
  }
  if (altStackSet_G &&
      static_cast<pid_t>(syscall(SYS_gettid)) == servoTid_G.load(std::memory_order_acquire)) {
    // Only the servo thread can put its own stack back; a handler running on
    // the alternate stack keeps it (the kernel refuses, harmlessly).
    sigaltstack(&oldAltStack_G, nullptr);
    altStackSet_G = 0;
  }
}

void KaRuntimeSignals::setFaultHook(FaultHook hook, void* context) {
  faultHook_G.store(nullptr, std::memory_order_release);
  if (!hook) return;
  faultContext_G.store(context, std::memory_order_release);
  faultHook_G.store(hook, std::memory_order_release);
}

int KaRuntimeSignals::pending() { return pending_G.load(std::memory_order_acquire); }

int KaRuntimeSignals::takePending() { return pending_G.exchange(0, std::memory_order_acq_rel); }

void KaRuntimeSignals::takeCourse(int signo) {
  restore();
  raise(signo);
}

void KaRuntimeSignals::makeArmSafe() {
  KaArmAccess* access = access_G.load(std::memory_order_acquire);
  KaSafeStop* stop = stop_G.load(std::memory_order_acquire);
  if (!access || !stop) return;
  if (static_cast<pid_t>(syscall(SYS_gettid)) != servoTid_G.load(std::memory_order_acquire)) {
    // Another thread: let an operation of the servo thread finish (a few
    // microseconds) rather than mix its writes with ours; a servo thread
    // that never comes out is overruled.
    for (long i = 0; i < 20000 && access->tryStop() == 0; i++) {
      struct timespec t = {0, 1000};
      nanosleep(&t, nullptr);
    }
  }
  // The servo thread itself: whatever it was doing is never resumed. A stop
  // under way elsewhere (the watchdog's) is not waited for: the program is
  // dying, and the prepared writes are the same.
  access->forceStop();
  stop->apply();
  access->close("fatal signal");
}
