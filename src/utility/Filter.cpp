/*
 * Differentiates a sampled vector and smooths the result with a first-order low-pass, element by
 * element. init_dLowPass must succeed first; filt then needs one call per sample period, since its
 * output builds on the previous one.
 */
#include "utility/Filter.h"

#include <assert.h>

#include "matrix/KaVector.h"

Filter::Filter() : n_(0), k_(0.0), b_(0.0), xOld_(0), yOld_(0) {}

Filter::~Filter() {
  delete[] xOld_;
  delete[] yOld_;
}

int Filter::init_dLowPass(const KaVector& initial, float rate, float cutoff) {
  delete[] xOld_;
  delete[] yOld_;
  xOld_ = yOld_ = 0;
  n_ = 0;
  if (initial.size() <= 0 || !(rate > 0.0f) || !(cutoff > 0.0f)) return 0;

  const double w = 2.0 * 3.141592653589793 * cutoff;
  const double a = w / rate;  // w T
  // A steady ramp settles at its true slope: k_ / (1 - b_) reduces to w / a, the sample rate.
  k_ = 2.0 * w / (2.0 + a);
  b_ = (2.0 - a) / (2.0 + a);

  n_ = initial.size();
  xOld_ = new float[n_];
  yOld_ = new float[n_];
  for (int i = 0; i < n_; i++) {
    xOld_[i] = initial[i];
    yOld_[i] = 0.0f;
  }
  return 1;
}

int Filter::filt(const KaVector& in, KaVector& out) {
  if (n_ == 0) return 0;
  assert(in.size() == n_ && out.size() == n_);
  for (int i = 0; i < n_; i++) {
    const float x = in[i];
    const float y = (float)(k_ * ((double)x - xOld_[i]) + b_ * yOld_[i]);
    xOld_[i] = x;
    yOld_[i] = y;
    out[i] = y;
  }
  return 1;
}
