#ifndef KA_JOINT_LIMITS_H
#define KA_JOINT_LIMITS_H

#include "matrix/KaVector6.h"

// What a move of the PUMA 560 may ask of each joint, in eom560's angles:
// the joint's range (rad) and the largest speed (rad/s) and acceleration
// (rad/s^2) a planned move gives it. Element i is joint i + 1.
struct KaJointLimits {
  float lower[6];
  float upper[6];
  float velocity[6];
  float acceleration[6];

  // The arm's ranges (joint 1 +-160 degrees, 2 -225..45, 3 -45..225, 4
  // -110..170, 5 +-100, 6 +-266) and speeds a computed-torque servo at 1000
  // ticks per second follows well: 1 rad/s and 2 rad/s^2 on joints 1 to 3,
  // 2 rad/s and 4 rad/s^2 on the wrist.
  static KaJointLimits puma560();

  // 1 when every angle of q is a finite number within its joint's range;
  // otherwise 0, and the first joint at fault (0..5) in *joint when given.
  int within(const KaVector6& q, int* joint = nullptr) const;
};

#endif
