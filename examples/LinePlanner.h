#ifndef LINE_PLANNER_H
#define LINE_PLANNER_H

// Plans straight lines of the wrist centre (KaCartesianLine) on a helper
// thread of ordinary priority, so that the walk along a line (up to about
// 0.35 ms) never lengthens a servo tick.
//
// The servo thread asks (request) with the pose the arm is held at and its
// wrist frame, which it got from eom560 itself: the helper uses
// KaCartesianLine::planFrom, which leaves eom560's cache (the servo
// thread's) alone. Some ticks later take() hands over the line, planned or
// refused (a copy: no allocation). Build the planner before
// InitManipulator, so that its thread does not inherit the servo thread's
// real-time priority.

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "matrix/KaMatrix3.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"
#include "trajectory/KaCartesianLine.h"
#include "trajectory/KaJointLimits.h"

class LinePlanner {
public:
  LinePlanner() : helper_([this] { run(); }) {}
  ~LinePlanner() {
    quit_ = true;
    helper_.join();
  }

  // Servo thread: 1 when no request is pending (or a result waits).
  int idle() const { return state_.load() == IDLE; }
  int busy() const { return state_.load() != IDLE; }

  // Servo thread: plans the line from `present` (wrist frame R0, P0) to
  // `target`. 0 when a request is already pending.
  int request(const KaVector6& present, const KaMatrix3& R0, const KaVector3& P0, const KaVector3& target,
              const KaJointLimits& limits, float duration) {
    if (state_.load() != IDLE) return 0;
    present_ = present;
    R0_ = R0;
    P0_ = P0;
    target_ = target;
    limits_ = limits;
    duration_ = duration;
    state_.store(REQUESTED);
    return 1;
  }

  // Servo thread: when the line asked for has been planned, copies it (its
  // refusal() says whether it was taken) and returns 1; 0 while none is
  // ready.
  int take(KaCartesianLine& line) {
    if (state_.load() != DONE) return 0;
    line = line_;
    state_.store(IDLE);
    return 1;
  }

private:
  enum State { IDLE, REQUESTED, DONE };

  void run() {
    struct sched_param ordinary = {0};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
    while (!quit_) {
      if (state_.load() == REQUESTED) {
        line_.planFrom(present_, R0_, P0_, target_, limits_, duration_);
        state_.store(DONE);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::atomic<int> state_{IDLE};
  std::atomic<bool> quit_{false};
  // Written by the servo thread before REQUESTED, read by the helper until
  // DONE; the line the other way round.
  KaVector6 present_;
  KaMatrix3 R0_;
  KaVector3 P0_, target_;
  KaJointLimits limits_ = {};
  float duration_ = 0.0f;
  KaCartesianLine line_;
  std::thread helper_;  // last: it starts once everything above exists
};

#endif
