#ifndef KA_SERVO_WATCHDOG_H
#define KA_SERVO_WATCHDOG_H

#include <atomic>
#include <pthread.h>
#include <time.h>

#include "safety/KaStallJudge.h"

// Notices a servo loop that has stopped ticking. A servo session
// (KaServoSession) runs one and makes the arm safe when it fires.
//
// The servo thread calls start(), then tick() once per completed tick: one
// relaxed store, nothing else. A monitor thread of its own looks every
// `checkNs` on the host's monotonic clock (simulated time does not move while
// a program is stuck, so the wall clock is the only witness) and hands what
// it saw to a KaStallJudge, which holds the rule. When the judge finds a
// stall it calls onStall on the monitor thread with the time since the look
// that last saw a tick (the true time on the host's clock, whatever held
// anything up), the part of it the servo thread waited for a CPU (0 on the
// host's clock) and first = 1, then again at every later look while the
// stall lasts, with first = 0.
//
// forgiveWaiting (kaPlantWaitsForProgram(): 1 on a simulated plant) has the
// time the servo thread spent runnable but waiting for a CPU forgiven: the
// monitor reads it, with the thread's CPU time and state, from the kernel
// (/proc/self/task/TID/schedstat and stat, opened by start() on the servo
// thread; the CPU-time clock of that thread), on its own thread. Where those
// cannot be read, start() says so in one line on standard output (once per
// process) and the loop is judged on the host's clock; likewise, silently,
// from a later look that cannot read them.
//
// The monitor runs one real-time priority step above the thread that
// start()s it when that thread has a real-time priority, so a servo thread
// spinning at its own priority cannot starve it. A monitor that wakes late
// looks at once and goes on from then, without looks to catch up.
class KaServoWatchdog {
public:
  typedef void (*StallHandler)(void* context, long long stalledNs, long long waitedNs, int first);

  KaServoWatchdog(long long limitNs, long long checkNs, int forgiveWaiting, StallHandler onStall,
                  void* context);
  ~KaServoWatchdog();

  // On the servo thread: the thread judged is the caller. 1 when the monitor
  // runs; the limit counts from now.
  int start();
  void stop();  // ends the monitor (waits for an onStall under way)
  int running() const { return running_; }
  // 1 when run-queue waits are forgiven (asked for, and readable at start()).
  int forgiving() const { return forgiving_; }

  void tick() { ticks_.store(ticks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  long long limitNs() const { return limitNs_; }

  // The limit a program gets: from KA_SERVO_WATCHDOG_MS when that holds a
  // whole number of milliseconds from 1 to 3600000 (raised to two periods if
  // shorter), otherwise the default: defaultNs (the backend's,
  // kaDefaultStallLimitNs(): 10 ms for a real arm), but at least three
  // periods, and at most twice defaultNs unless two periods are longer. *bad
  // is set when the variable was present but unusable.
  static long long limitFor(long long periodNs, long long defaultNs, const char* variable, int* bad);

private:
  KaServoWatchdog(const KaServoWatchdog&) = delete;
  KaServoWatchdog& operator=(const KaServoWatchdog&) = delete;

  static void* run(void* self);
  void watch();
  // What a look sees now; the servo thread's figures only while forgiving.
  void see(KaStallJudge::Look* look);
  int openThread();  // on the servo thread, at start()
  void closeThread();

  long long limitNs_;
  long long checkNs_;
  int forgiveWaiting_;
  int forgiving_;
  StallHandler onStall_;
  void* context_;
  KaStallJudge judge_;
  int schedstatFd_;  // the servo thread's /proc files, or -1
  int statFd_;
  clockid_t cpuClock_;  // the servo thread's CPU time
  std::atomic<unsigned long> ticks_;
  std::atomic<bool> fired_;
  std::atomic<bool> stopping_;
  int running_;
  pthread_t thread_;
};

#endif
