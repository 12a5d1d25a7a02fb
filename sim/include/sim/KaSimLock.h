#ifndef KA_SIM_LOCK_H
#define KA_SIM_LOCK_H

#include <sched.h>

#include <atomic>

// The simulated rig's lock: each step of its time and each access through
// its bus take it, millions of times a second from the control program's
// thread and seldom from another (a stall watchdog powering the arm down).
// Taken with one atomic exchange and given back with a plain store, where a
// mutex costs two library calls and two atomic operations; a waiter spins,
// giving its processor away between looks, since a step holds the lock for
// microseconds.
class KaSimLock {
public:
  KaSimLock() : held_(false) {}
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire))
      while (held_.load(std::memory_order_relaxed)) sched_yield();
  }
  void unlock() { held_.store(false, std::memory_order_release); }

private:
  KaSimLock(const KaSimLock&) = delete;
  KaSimLock& operator=(const KaSimLock&) = delete;

  std::atomic<bool> held_;
};

#endif
