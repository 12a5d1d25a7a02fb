#ifndef KA_RUNTIME_SIGNALS_H
#define KA_RUNTIME_SIGNALS_H

class KaArmAccess;
class KaSafeStop;

// What a program that drives the arm does with the signals that would end it,
// from before it powers the arm until after it powered it off. A servo
// session (KaServoSession) installs and restores it; the servo runtime's run
// and hwdiag's servo hold are such sessions.
//
// Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and SIGABRT end
// the program at once: their handler, on an alternate stack of the servo
// thread (so a stack overflow reaches it), closes the arm access and replays
// the prepared safe stop (KaSafeStop), calls the fault hook (below), puts
// every disposition back and lets the signal take its course. Nothing else
// happens in it. In a program built with a sanitizer, a fault the sanitizer
// reports ends the program through the sanitizer's death callback, which
// makes the arm safe and calls the hook the same way (signo 0).
//
// Stop signals are noted by the handler and acted on by the servo thread at
// its next tick (the runtime's WaitNextTick), where the program shuts down in
// order and the signal then takes its course with the program's own
// disposition; a stuck servo thread is left to the stall watchdog, which does
// the same once it has made the arm safe. The servo thread and the watchdog
// both look at the signal noted; takePending() gives it to one of them only.
//
// SIGINT and SIGTERM are stop signals unless they were ignored; SIGHUP,
// SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM,
// SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals are stop signals
// when the program left them at their default action (which ends the
// process). A signal the program ignores, or handles itself without ending,
// is left alone.
class KaRuntimeSignals {
public:
  // Installs the handlers and the servo thread's alternate stack; access and
  // stop must live as long as the program.
  static void install(KaArmAccess* access, KaSafeStop* stop);
  static void restore();  // every disposition as before install; idempotent

  static int pending();      // the stop signal noted, or 0
  static int takePending();  // the same, cleared in the same step: one taker only
  // Restores every disposition, then raises signo (async-signal-safe).
  static void takeCourse(int signo);
  // Takes the arm access, replays the safe stop and closes the access
  // (async-signal-safe). From a thread other than the servo thread it waits
  // briefly for an operation of the servo thread to finish.
  static void makeArmSafe();

  // What a dying program still says once its arm is safe: the fault handler
  // calls the hook after makeArmSafe(), before the signal takes its course,
  // with the signal's number (0: a fault the sanitizer reported). It runs in
  // the handler, on whichever thread took the fault (the servo thread's on
  // its alternate stack of KA_SMALL_STACK_BYTES), holding the arm access
  // that makeArmSafe() took, so it may write what only the arm's holder
  // writes (the telemetry ring); async-signal-safe work only: stores, no
  // lock, no allocation, no formatting. One hook at a time; null takes it
  // away. Set and cleared by the servo thread; independent of install() and
  // restore(), and the context must stay valid until the hook is cleared.
  typedef void (*FaultHook)(void* context, int signo);
  static void setFaultHook(FaultHook hook, void* context);
};

#endif
