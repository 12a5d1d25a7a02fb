#ifndef KA_ARM_ACCESS_H
#define KA_ARM_ACCESS_H

#include <atomic>

// Who may drive the arm's ports at this moment.
//
// The servo thread brackets each of its arm operations (a position read, a
// torque write, ...) with enter() and leave(). A stop made from another
// thread (the stall watchdog) or from a signal handler closes the access
// first: close() succeeds only between two operations of the servo thread,
// never in the middle of one, so a port sequence the servo thread has begun
// (a latch and its reads, six DAC writes) is always finished before the
// stop's own writes, and nothing the servo thread writes can come after
// them: once closed, enter() fails for good and the servo thread skips the
// operation. reopen() is for a new run only.
//
// Cost on the servo thread: one compare-and-swap to enter, one plain store
// to leave.
class KaArmAccess {
public:
  KaArmAccess() : state_(kOpen) {}

  // Servo thread. true: go ahead, then call leave(); false: closed, do not
  // touch the arm.
  bool enter() {
    int open = kOpen;
    return state_.compare_exchange_strong(open, kServo, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void leave() { state_.store(kOpen, std::memory_order_release); }

  // Any thread (async-signal-safe): one attempt to close. 1 when this call
  // closed the access, 0 when the servo thread is inside an operation (try
  // again), -1 when it was closed already.
  int tryClose() {
    int open = kOpen;
    if (state_.compare_exchange_strong(open, kClosed, std::memory_order_acq_rel)) return 1;
    return open == kClosed ? -1 : 0;
  }
  // The servo thread closes from inside an operation (a fault it found
  // itself), or a dying process closes whatever the servo thread was doing:
  // the servo thread will not go on with it.
  void closeNow() { state_.store(kClosed, std::memory_order_release); }

  bool closed() const { return state_.load(std::memory_order_acquire) == kClosed; }
  void reopen() { state_.store(kOpen, std::memory_order_release); }

private:
  static const int kOpen = 0;
  static const int kServo = 1;
  static const int kClosed = 2;
  std::atomic<int> state_;
};

#endif
