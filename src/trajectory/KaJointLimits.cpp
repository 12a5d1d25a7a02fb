/*
 * Supplies the arm's joint ranges, speed and acceleration limits, with angles in radians, and
 * checks a pose against the ranges.
 */
#include "trajectory/KaJointLimits.h"

#include <math.h>

KaJointLimits KaJointLimits::puma560() {
  const double deg = M_PI / 180.0;
  const double lo[6] = {-160, -225, -45, -110, -100, -266};
  const double hi[6] = {160, 45, 225, 170, 100, 266};
  KaJointLimits l;
  for (int i = 0; i < 6; i++) {
    l.lower[i] = (float)(lo[i] * deg);
    l.upper[i] = (float)(hi[i] * deg);
    l.velocity[i] = i < 3 ? 1.0f : 2.0f;
    l.acceleration[i] = i < 3 ? 2.0f : 4.0f;
  }
  return l;
}

// Bounds are inclusive. joint may be null, and is written only on failure, with the first joint
// outside.
int KaJointLimits::within(const KaVector6& q, int* joint) const {
  for (int i = 0; i < 6; i++) {
    const float a = q.elementAt(i);
    if (!(a >= lower[i] && a <= upper[i])) {  // also false for NaN
      if (joint) *joint = i;
      return 0;
    }
  }
  return 1;
}
