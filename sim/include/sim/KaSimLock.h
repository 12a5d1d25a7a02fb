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
//
// The thread that holds it takes it again at once: only a signal handler
// that interrupted that thread does so (a fault's prepared stop powering the
// arm down in the middle of a step or an access), and waiting would be for
// ever. The interrupted step does not go on (the fault ends the program).
class KaSimLock {
public:
  KaSimLock() : held_(false), owner_(nullptr), nested_(0) {}
  void lock() {
    const void* me = thisThread();
    if (owner_.load(std::memory_order_relaxed) == me) {
      nested_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    for (int looks = 0; held_.exchange(true, std::memory_order_acquire); looks++) {
      if (looks < 16) {
        sched_yield();
      } else {
        const struct timespec pause = {0, 20000};
        nanosleep(&pause, nullptr);
      }
    }
    owner_.store(me, std::memory_order_relaxed);
  }
  void unlock() {
    if (nested_.load(std::memory_order_relaxed) > 0) {
      nested_.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    owner_.store(nullptr, std::memory_order_relaxed);
    held_.store(false, std::memory_order_release);
  }

private:
  KaSimLock(const KaSimLock&) = delete;
  KaSimLock& operator=(const KaSimLock&) = delete;

  // An address of the calling thread's own (read without a call, so also
  // from a signal handler).
  static const void* thisThread() {
    static thread_local char mark;
    return &mark;
  }

  std::atomic<bool> held_;
  std::atomic<const void*> owner_;  // the holding thread's mark
  std::atomic<int> nested_;         // takings by that thread's signal handlers
};

#endif
