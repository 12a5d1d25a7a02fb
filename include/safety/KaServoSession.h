#ifndef KA_SERVO_SESSION_H
#define KA_SERVO_SESSION_H

#include <memory>

#include "safety/KaArmAccess.h"

class KaIPBoardIntf;
class KaServoWatchdog;

// One stretch of time during which a program drives a powered arm, with
// every safety measure in place, in the one order that keeps the arm safe:
//
//   prepare(arm)  the stop a dying program can still make is recorded
//                 (KaSafeStop), while the arm is unpowered;
//   begin(...)    the signal handling is installed (KaRuntimeSignals), the
//                 arm is powered on, the stall watchdog is started
//                 (KaServoWatchdog);
//   ...           the servo loop: each arm operation inside enter()/leave(),
//                 tick() after each wait, signal() looked at each tick;
//   end()         the watchdog is stopped, the arm powered down (power off,
//                 then zero torque on every joint), the signal dispositions
//                 restored.
//
// The servo runtime (libarm3) runs each InitManipulator..ShutDown as one
// session; `hwdiag servo` holds the arm in one. A program of its own drives
// an arm the same way:
//
//   KaIPBoardTRC board(1000, 1, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID);
//   KaTimer timer(1000);  timer.start();
//   KaServoSession session;
//   if (board.flag() != 1 || !session.prepare(&board)) return;   // nothing powered
//   int bad;
//   long long limit = KaServoSession::stallLimit(1000000, getenv("KA_SERVO_WATCHDOG_MS"), &bad);
//   if (session.begin(limit, 1000000) != 1) { session.end(); return; }  // power refused
//   while (running && !session.signal()) {
//     if (!session.enter()) break;       // stopped by the watchdog or a fault
//     board.jointPosition(q); board.jointVelocity(q, dq);
//     ... tau from q, dq ...
//     if (!finite) { session.stopArm("torque not a number"); break; }
//     board.jointForce(tau);
//     session.leave();
//     timer.wait();
//     session.tick();
//   }
//   session.end();   // the arm is unpowered with no torque from here on
//
// What happens without the program:
//   - a stall (no tick() for the limit, on the host's clock; on a simulated
//     plant the time the servo thread waited for a CPU is not counted, see
//     KaStallJudge): the watchdog's thread takes the arm through the gate
//     (between two operations of the servo thread, never inside one),
//     powers it down, closes the gate with the reason "stall" and calls the
//     stall report. enter() fails from then on; stopped() turns true,
//     stopReason() says "stall".
//   - a stop signal (SIGINT, SIGTERM, ... see KaRuntimeSignals): signal()
//     returns it at the next look; the program ends its loop, calls end()
//     and lets the signal take its course (the value end() returns) or
//     ends as it sees fit. A servo thread stuck while a stop signal comes:
//     the watchdog makes the arm safe, calls the signal report, and the
//     signal takes its course from the watchdog's thread.
//   - a fault (SIGSEGV, SIGABRT, ...): the handler replays the recorded stop
//     and the program ends as it would have.
//
// Signal dispositions are process-wide, so one session at a time runs in a
// process: the gate and the recorded stop live in static storage, where the
// handlers reach them at any moment. A second begin() while one runs is
// refused.
//
// Threads: everything but the reports is called on the servo thread (the one
// that called begin(): the signal handling's alternate stack is its). The
// reports run on the watchdog's thread and may only say something without
// blocking (a ring of texts, a write(2) to standard error).
class KaServoSession {
public:
  // After a stall was stopped: how long no tick came, and the limit.
  typedef void (*StallReport)(void* context, long long stalledNs, long long limitNs);
  // A stop signal that a stuck servo thread could not act on, just before it
  // takes its course (the arm is safe then).
  typedef void (*SignalReport)(void* context, int signo);

  KaServoSession();
  ~KaServoSession();  // end(), if the session began

  // With the arm built and unpowered: records its stop (its own powerOff()
  // and a zero jointForce(), made once now through a recording bus) and
  // opens the gate. 1 when every port write was kept; 0 when the stop takes
  // more writes than KaSafeStop holds (the first are kept; whether to go on
  // is the caller's choice). The arm must outlive the session.
  int prepare(KaIPBoardIntf* arm);

  // Who is told of a stall and of a signal taken on the watchdog's thread;
  // either may be null. Before begin().
  void setReports(StallReport stalled, SignalReport signalled, void* context);

  // Installs the signal handling, powers the arm on (powerOn()) and starts
  // the stall watchdog: no tick() for limitNs, looked at every checkNs (0:
  // a quarter of the limit, at most 1 ms; end() waits as long), is a stall. The limit counts from the
  // power-on. Returns what powerOn() returned (1: powered); on anything else end() the session. -1: prepare()
  // was not called or another session runs; nothing was done.
  int begin(long long limitNs, long long checkNs);
  // 1 when the stall watchdog runs (begin() could start its thread).
  int watching() const;
  long long limitNs() const { return limitNs_; }
  // In the stall report (or after end()): of the stalledNs it was given,
  // the time the servo thread waited for a CPU, forgiven on a simulated
  // plant (0 on the host's clock: there nothing is forgiven).
  long long stallWaitedNs() const { return stallWaitedNs_; }

  // Servo thread, around each arm operation (see KaArmAccess): false when
  // the arm was stopped; then do not touch it.
  bool enter() { return access().enter(); }
  void leave() { access().leave(); }
  // Servo thread, once per completed tick, after its wait.
  void tick();
  // Servo thread, inside an operation (between a successful enter() and its
  // leave()): a fault the program found itself. Powers the arm down and
  // closes the gate with the reason (a string that lives as long as the
  // program); leave() is then not needed.
  void stopArm(const char* reason);

  // The stop signal noted and not yet taken, or 0.
  int signal() const;
  // The arm was stopped without end() (stall, stopArm, a fault), the stop's
  // writes made; stopReason() says why. Null while not stopped.
  bool stopped() const { return access().closed(); }
  const char* stopReason() const { return access().reason(); }

  // Stops the watchdog (waiting for a stop it has under way), powers the arm
  // down (again, if a stop did already: the same writes), restores every
  // signal disposition and closes the gate. Returns the stop signal noted and
  // not taken (0: none), cleared: the caller lets it take its course
  // (raise()) once it has released what it holds, or drops it. Idempotent.
  int end();

  // The process-wide gate of the arm.
  static KaArmAccess& access();

  // The stall limit of a servo loop of period periodNs: `variable` (the text
  // of KA_SERVO_WATCHDOG_MS, or null) when it holds a whole number of
  // milliseconds from 1 to 3600000, otherwise the default of the backend the
  // program links (platform/KaStallLimit.h), within the bounds
  // KaServoWatchdog::limitFor gives. *bad (may be null) is set when the
  // variable was given but unusable.
  static long long stallLimit(long long periodNs, const char* variable, int* bad);

private:
  KaServoSession(const KaServoSession&) = delete;
  KaServoSession& operator=(const KaServoSession&) = delete;

  static void onStall(void* self, long long stalledNs, long long waitedNs, int first);
  void powerDown();  // the same writes, in the same order, as the recorded stop

  KaIPBoardIntf* arm_;
  int began_;
  long long limitNs_;
  long long stallWaitedNs_;
  StallReport stalled_;
  SignalReport signalled_;
  void* context_;
  std::unique_ptr<KaServoWatchdog> watchdog_;
};

#endif
