#include "robot/KaJointState.h"

#include <assert.h>

KaJointState::KaJointState(int noj) : nos_(3), noj_(noj), data_(new float[3 * noj])
{
  for (int i = 0; i < nos_ * noj_; i++) data_[i] = 0.0f;
}

KaJointState::KaJointState(const KaJointState& s)
    : nos_(s.nos_), noj_(s.noj_), data_(new float[s.nos_ * s.noj_])
{
  for (int i = 0; i < nos_ * noj_; i++) data_[i] = s.data_[i];
}

KaJointState::~KaJointState()
{
  if (data_ != nullptr) delete[] data_;
}

KaJointState& KaJointState::operator=(const KaJointState& state)
{
  assert(noj_ == state.noj_ && nos_ == state.nos_);
  if (this == &state) return *this;
  for (int i = 0; i < nos_ * noj_; i++) data_[i] = state.data_[i];
  return *this;
}
