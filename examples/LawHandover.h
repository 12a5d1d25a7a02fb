#ifndef LAW_HANDOVER_H
#define LAW_HANDOVER_H

// Hands the six joints from one control law to the next without a step in
// torque: the new law starts from the torques the old one commanded last.
//
// Every tick the program passes its law's torques through apply(), which
// remembers what it hands back as the torques commanded. begin(), called
// when the law changes, makes the next apply() the new law's first tick:
// there the difference between the torques commanded last and the new law's
// own is taken as an offset, added to the new law's torques and faded out
// on a half cosine, from all of it at that first tick to none after
// kBlendSeconds. So that first tick commands exactly what the old law did,
// and the offset changes a torque by at most pi / 2 * offset / (seconds *
// rate) a tick (3 N m a tick for an offset of 1000 N m over 0.5 s at 1000
// ticks per second); what else changes is the new law's own answer to the
// arm. A change during a blend starts a new one from the torques commanded
// last, the rest of the old offset included, so it never steps either.
//
// Only torques pass through it: any law, present or future, gets the same
// hand-over by going through begin() when it takes over. A law that keeps
// state of its own (an integrator, a filter) starts it afresh when it takes
// over; the offset carries the torque it would otherwise have had to build.
//
// Servo thread only; arithmetic on its own members, no allocation.

#include <math.h>

class LawHandover {
public:
  static constexpr float kBlendSeconds = 0.5f;  // s, from the old law's torques to the new law's own

  // `rate`: ticks per second of the servo loop.
  explicit LawHandover(int rate, float seconds = kBlendSeconds)
      : rate_(rate > 0 ? rate : 1),
        ticks_(seconds * rate_ > 1.0f ? (int)lroundf(seconds * rate_) : 1),
        tick_(ticks_) {}

  // The law changes: the next apply() is the new law's first tick. Before
  // any torque was commanded there is nothing to hand over.
  void begin() {
    if (commandedOnce_) starting_ = 1;
  }

  // The law's six torques in (N m), the torques to command out, in place;
  // every tick.
  void apply(float tau[6]) {
    if (starting_) {
      for (int i = 0; i < 6; i++) offset_[i] = commanded_[i] - tau[i];
      starting_ = 0;
      tick_ = 0;
    }
    if (tick_ < ticks_) {
      const float w = 0.5f * (1.0f + cosf(kPi * (float)tick_ / (float)ticks_));
      for (int i = 0; i < 6; i++) tau[i] += w * offset_[i];
      tick_++;
    }
    for (int i = 0; i < 6; i++) commanded_[i] = tau[i];
    commandedOnce_ = 1;
  }

  // The blend's length (s).
  float seconds() const { return (float)ticks_ / (float)rate_; }

private:
  static constexpr float kPi = 3.14159265f;

  const int rate_;   // ticks per second
  const int ticks_;  // the blend's length
  int tick_;         // ticks of the blend so far; ticks_ when none is under way
  int starting_ = 0;
  int commandedOnce_ = 0;
  float offset_[6] = {0, 0, 0, 0, 0, 0};
  float commanded_[6] = {0, 0, 0, 0, 0, 0};
};

#endif
