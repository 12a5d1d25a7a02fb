#ifndef KA_JOINT_MOVE_H
#define KA_JOINT_MOVE_H

#include "matrix/KaVector6.h"
#include "trajectory/KaJointLimits.h"

// A move of all six joints from one pose to another, synchronised: every
// joint follows the same quintic time scaling (KaQuintic), so all start and
// arrive together, at rest, with zero acceleration at both ends, on a
// straight line in joint space. Its duration is the shortest that keeps
// every joint within its speed and acceleration limits, or a longer one
// asked for. Planning checks; evaluation is arithmetic only (no allocation,
// no system call), for the servo tick.
class KaJointMove {
public:
  KaJointMove();

  // Holds `q` (a move of no length, done at once).
  void hold(const KaVector6& q);

  // Plans the move from `from` to `to`. duration 0 takes the shortest the
  // limits allow; a longer duration is taken as given. Returns 1, or 0 (and
  // the move is unchanged) when a target angle is not finite or outside its
  // joint's range (refusedJoint() says which) or the duration asked for is
  // negative, not finite or shorter than minimumDuration().
  int plan(const KaVector6& from, const KaVector6& to, const KaJointLimits& limits, float duration = 0.0f);

  // The shortest duration the limits allow for the move last planned or
  // refused (seconds).
  float minimumDuration() const { return minimum_; }
  float duration() const { return duration_; }
  // The joint (0..5) whose target was refused, -1 when none.
  int refusedJoint() const { return refused_; }
  const KaVector6& target() const { return to_; }

  // Desired angles, rates and accelerations t seconds after the move's
  // start (before it: the start; after it: the target, at rest).
  void evaluate(float t, KaVector6& q, KaVector6& dq, KaVector6& ddq) const;

private:
  KaVector6 from_, to_;
  float duration_;
  float minimum_;
  int refused_;
};

#endif
