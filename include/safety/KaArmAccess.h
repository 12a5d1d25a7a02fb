#ifndef KA_ARM_ACCESS_H
#define KA_ARM_ACCESS_H

#include <atomic>
#include <stdint.h>

// Who may drive the arm's ports at this moment.
//
// The servo thread brackets each of its arm operations (a position read, a
// torque write, ...) with enter() and leave(). A stop made from another
// thread (the stall watchdog) or from a signal handler takes the arm first:
// tryStop() succeeds only between two operations of the servo thread, never
// in the middle of one, so a port sequence the servo thread has begun (a
// latch and its reads, six DAC writes) is always finished before the stop's
// own writes, and nothing the servo thread writes can come after them: once
// stopping, enter() fails for good and the servo thread skips the operation.
//
// The stopper makes its writes, then close(reason) publishes the stop. The
// reason and every write of the stop happen before closed() turns true: a
// servo thread that sees closed() (or whose enter() fails on a closed gate)
// also sees the arm's state as the stop left it and the reason. reopen() is
// for a new run only.
//
//   servo thread                      stopper (watchdog thread)
//   if (!gate.enter()) skip;          while ((r = gate.tryStop()) == 0) wait;
//   ...ports...                       if (r == 1) { ...stop writes...;
//   gate.leave();                                   gate.close("stall"); }
//
// Every operation is lock-free and async-signal-safe. Cost on the servo
// thread: one compare-and-swap to enter, one to leave.
class KaArmAccess {
public:
  KaArmAccess() : state_(kOpen) {}

  // Servo thread. true: go ahead, then call leave(); false: stopping or
  // closed, do not touch the arm.
  bool enter() {
    uintptr_t open = kOpen;
    return state_.compare_exchange_strong(open, kServo, std::memory_order_acquire, std::memory_order_acquire);
  }
  // Ends an operation begun by a successful enter(). A stop that overruled
  // the operation (forceStop()) stays in force.
  void leave() {
    uintptr_t inside = kServo;
    state_.compare_exchange_strong(inside, kOpen, std::memory_order_release, std::memory_order_relaxed);
  }

  // Any thread (async-signal-safe): one attempt to take the arm for a stop.
  // 1 when this call took it (make the stop's writes, then close()); 0 when
  // the servo thread is inside an operation (try again); -1 when another
  // stop took it already.
  int tryStop() {
    uintptr_t open = kOpen;
    if (state_.compare_exchange_strong(open, kStopping, std::memory_order_acq_rel, std::memory_order_acquire))
      return 1;
    return open == kServo ? 0 : -1;
  }
  // Takes the arm whatever the servo thread is doing: the servo thread
  // itself from inside an operation (a fault it found), or a dying process
  // that overrules a servo thread that never came out. The servo thread does
  // not go on with what it was doing once it looks again.
  void forceStop() {
    uintptr_t now = state_.load(std::memory_order_acquire);
    while (!isClosed(now) && !state_.compare_exchange_weak(now, kStopping, std::memory_order_acq_rel,
                                                           std::memory_order_acquire)) {
    }
  }
  // Publishes the stop with its reason (a string that lives as long as the
  // program), after the stop's writes. A gate closed already keeps its
  // first reason.
  void close(const char* reason) {
    const uintptr_t closed =
        reason ? reinterpret_cast<uintptr_t>(reason) : reinterpret_cast<uintptr_t>(kNoReason);
    uintptr_t now = state_.load(std::memory_order_relaxed);
    while (!isClosed(now) &&
           !state_.compare_exchange_weak(now, closed, std::memory_order_release, std::memory_order_relaxed)) {
    }
  }

  // Closed, the stop's writes made and its reason published.
  bool closed() const { return isClosed(state_.load(std::memory_order_acquire)); }
  // Stopping or closed: the servo thread no longer drives the arm.
  bool stopped() const { return state_.load(std::memory_order_acquire) >= kStopping; }
  // Why the gate was closed, or null while it is not.
  const char* reason() const {
    const uintptr_t now = state_.load(std::memory_order_acquire);
    return isClosed(now) ? reinterpret_cast<const char*>(now) : nullptr;
  }
  void reopen() { state_.store(kOpen, std::memory_order_release); }

private:
  static constexpr uintptr_t kOpen = 0;
  static constexpr uintptr_t kServo = 1;
  static constexpr uintptr_t kStopping = 2;
  // Any larger value: closed, the value being the reason's address.
  static bool isClosed(uintptr_t state) { return state > kStopping; }
  static constexpr const char* kNoReason = "stopped";
  std::atomic<uintptr_t> state_;
};

#endif
