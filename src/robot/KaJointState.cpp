/*
 * Holds three values per joint in one zeroed array; assignment copies them between states of equal
 * length only.
 */
#include "robot/KaJointState.h"

#include <assert.h>

#include <algorithm>

KaJointState::KaJointState(int noj) : nos_(3), noj_(noj), data_(3 * noj, 0.0f) {}

KaJointState& KaJointState::operator=(const KaJointState& state) {
  assert(noj_ == state.noj_ && nos_ == state.nos_);
  if (this == &state) return *this;
  std::copy(state.data_.begin(), state.data_.end(), data_.begin());
  return *this;
}
