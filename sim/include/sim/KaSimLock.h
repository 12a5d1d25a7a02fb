#ifndef KA_SIM_LOCK_H
#define KA_SIM_LOCK_H

#include <sched.h>
#include <time.h>

#include <atomic>

// The simulated rig's lock: each step of its time and each access through
// its bus take it, millions of times a second from the control program's
// thread and seldom from another (a stall watchdog powering the arm down).
// Taken with one atomic exchange and given back with a plain store, where a
// mutex costs two library calls and two atomic operations. A step holds it
// for microseconds, so a waiter first gives its processor away between
// looks; then it sleeps between them, since a holder of lower real-time
// priority on the same processor (the servo thread under the watchdog's)
// runs only while the waiter sleeps.
class KaSimLock {
public:
  KaSimLock() : held_(false) {}
  void lock() {
    for (int looks = 0; held_.exchange(true, std::memory_order_acquire); looks++) {
      if (looks < 16) {
        sched_yield();
      } else {
        const struct timespec pause = {0, 20000};
        nanosleep(&pause, nullptr);
      }
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

private:
  KaSimLock(const KaSimLock&) = delete;
  KaSimLock& operator=(const KaSimLock&) = delete;

  std::atomic<bool> held_;
};

#endif
