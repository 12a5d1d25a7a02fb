#ifndef KA_SERVO_WATCHDOG_H
#define KA_SERVO_WATCHDOG_H

#include <atomic>
#include <pthread.h>

// Notices a servo loop that has stopped ticking. A servo session
// (KaServoSession) runs one and makes the arm safe when it fires.
//
// The servo thread calls tick() once per completed tick: one relaxed store,
// nothing else. A monitor thread of its own looks every `checkNs` on the
// host's monotonic clock (simulated time does not move while a program is
// stuck, so the wall clock is the only witness); when no tick has completed
// for `limitNs` it calls onStall on the monitor thread with the time since
// the last tick and first = 1, then again at every later look while the
// stall lasts, with first = 0.
//
// The monitor runs one real-time priority step above the thread that
// start()s it when that thread has a real-time priority, so a servo thread
// spinning at its own priority cannot starve it. A monitor that was itself
// held up (a loaded host that ran neither thread) gives the servo thread a
// fresh half limit before it judges: only a stall it saw while running in
// time counts.
class KaServoWatchdog {
public:
  typedef void (*StallHandler)(void* context, long long stalledNs, int first);

  KaServoWatchdog(long long limitNs, long long checkNs, StallHandler onStall, void* context);
  ~KaServoWatchdog();

  int start();  // 1 when the monitor runs; the limit counts from now
  void stop();  // ends the monitor (waits for an onStall under way)
  int running() const { return running_; }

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

  long long limitNs_;
  long long checkNs_;
  StallHandler onStall_;
  void* context_;
  std::atomic<unsigned long> ticks_;
  std::atomic<bool> fired_;
  std::atomic<bool> stopping_;
  int running_;
  pthread_t thread_;
};

#endif
