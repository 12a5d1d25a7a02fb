/*
 * Plans and evaluates a move in which all six joints follow one quintic time law, and so start and
 * finish together. plan() takes the most demanding joint's time as the shortest duration;
 * evaluate() scales each joint's travel by that law and its derivatives.
 */
#include "trajectory/KaJointMove.h"

#include <math.h>

#include "trajectory/KaQuintic.h"

KaJointMove::KaJointMove() : duration_(0.0f), minimum_(0.0f), refused_(-1) {
  from_.zero();
  to_.zero();
}

void KaJointMove::hold(const KaVector6& q) {
  from_ = q;
  to_ = q;
  duration_ = 0.0f;
  minimum_ = 0.0f;
  refused_ = -1;
}

int KaJointMove::plan(const KaVector6& from, const KaVector6& to, const KaJointLimits& limits,
                      float duration) {
  refused_ = -1;
  if (!limits.within(to, &refused_)) return 0;
  // Peak speed 1.875 D / T and peak acceleration 5.77 D / T^2 for a joint
  // that turns by D.
  double T = 0.0;
  for (int i = 0; i < 6; i++) {
    const double D = fabs((double)to.elementAt(i) - from.elementAt(i));
    if (!isfinite(D)) {
      refused_ = i;
      return 0;
    }
    // With limits 1 and 2, D = 0.5 needs 0.94 s for speed but 1.20 s for acceleration; the longer
    // counts.
    T = fmax(T, KaQuintic::kQuinticPeakRate * D / limits.velocity[i]);
    T = fmax(T, sqrt(KaQuintic::kQuinticPeakAcceleration * D / limits.acceleration[i]));
  }
  // Set even when the duration is then refused, while the endpoints and duration planned before
  // stay. A duration of 0 asks for this minimum.
  minimum_ = (float)T;
  if (!(duration >= 0.0f) || !isfinite(duration)) return 0;
  if (duration > 0.0f && duration < minimum_) return 0;
  from_ = from;
  to_ = to;
  duration_ = duration > 0.0f ? duration : minimum_;
  return 1;
}

void KaJointMove::evaluate(float t, KaVector6& q, KaVector6& dq, KaVector6& ddq) const {
  double s, ds, dds;
  KaQuintic::at(t, duration_, s, ds, dds);
  if (duration_ <= 0.0f) s = 1.0;
  for (int i = 0; i < 6; i++) {
    const double D = (double)to_.elementAt(i) - from_.elementAt(i);
    q.elementAt(i) = (float)(from_.elementAt(i) + D * s);
    dq.elementAt(i) = (float)(D * ds);
    ddq.elementAt(i) = (float)(D * dds);
  }
}
