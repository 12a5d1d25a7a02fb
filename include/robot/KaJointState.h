#ifndef KA_JOINT_STATE_H
#define KA_JOINT_STATE_H

#include <vector>

// Joint variables of a robot: positions, velocities and accelerations of
// every joint in one owned heap block of 3*noj floats. The blocks are
// handed out as plain arrays indexed by joint number 0 .. noj-1, without a
// range check. Units are those of the robot's joints (rad, rad/s, rad/s^2 for
// revolute joints).
class KaJointState {
public:
  // noj joints, every element 0.
  explicit KaJointState(int noj);
  KaJointState(const KaJointState& s) = default;

  // Copies every element into the existing block; both states must have the
  // same size (an assertion stops the program otherwise). Never allocates.
  KaJointState& operator=(const KaJointState& state);

  int noj() const { return noj_; }
  float* q() { return data_.data(); }
  float* dq() { return data_.data() + noj_; }
  float* ddq() { return data_.data() + 2 * noj_; }
  const float* q() const { return data_.data(); }
  const float* dq() const { return data_.data() + noj_; }
  const float* ddq() const { return data_.data() + 2 * noj_; }

private:
  const int nos_;
  const int noj_;
  std::vector<float> data_;  // q, then dq, then ddq
};

#endif
