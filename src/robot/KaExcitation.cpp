/*
 * Builds periodic joint motions, each joint a finite Fourier series about a centre position, and
 * searches for one that conditions the model's base regressor well. The coefficients lie joint by
 * joint in two flat arrays, harmonic k of joint i at i * harmonics_ + k. The search draws random
 * series, scales them into the joint limits and scores them by condition number. It then perturbs
 * one joint of the best at a time, refits that joint and keeps the result only if it scores lower.
 */
#include "robot/KaExcitation.h"

#include <math.h>

#include <random>

#include <Eigen/Dense>

#include "robot/KaIdentModel.h"

namespace {
// Points per period at which extremes are looked for: 200 to a period of a
// fifth harmonic, so that peaks between them are missed by some 2e-4 of
// their height, well within the 1e-3 that fitToLimits keeps inside.
const int kExtremeSamples = 1000;
}  // namespace

KaExcitation::KaExcitation(double period, int harmonics)
    : period_(period > 0 ? period : 1.0),
      harmonics_(harmonics > 0 ? harmonics : 1),
      centre_(),
      a_((size_t)kJoints * harmonics_, 0.0),
      b_((size_t)kJoints * harmonics_, 0.0) {
  for (double& c : centre_) c = 0.0;
}

// Speed and acceleration are the term-by-term derivatives of the series, so they match the
// position exactly, without numerical differences.
void KaExcitation::evaluate(double t, double q[kJoints], double dq[kJoints], double ddq[kJoints]) const {
  const double w = 2.0 * M_PI / period_;
  for (int i = 0; i < kJoints; i++) q[i] = centre_[i], dq[i] = 0.0, ddq[i] = 0.0;
  for (int k = 0; k < harmonics_; k++) {
    const double wk = w * (k + 1);
    const double s = sin(wk * t), c = cos(wk * t);
    for (int i = 0; i < kJoints; i++) {
      const double a = a_[i * harmonics_ + k], b = b_[i * harmonics_ + k];
      q[i] += a * s + b * c;
      dq[i] += wk * (a * c - b * s);
      ddq[i] -= wk * wk * (a * s + b * c);
    }
  }
}

// Peaks are absolute values over one period. The excursion is measured from the centre, so
// within() adds centre_ itself.
void KaExcitation::extremes(int i, double* excursion, double* speed, double* acceleration) const {
  double e = 0, v = 0, a = 0;
  const double w = 2.0 * M_PI / period_;
  const double* as = &a_[(size_t)i * harmonics_];
  const double* bs = &b_[(size_t)i * harmonics_];
  for (int s = 0; s < kExtremeSamples; s++) {
    const double t = period_ * s / kExtremeSamples;
    double q = 0, dq = 0, ddq = 0;
    for (int k = 0; k < harmonics_; k++) {
      const double wk = w * (k + 1), sn = sin(wk * t), cs = cos(wk * t);
      q += as[k] * sn + bs[k] * cs;
      dq += wk * (as[k] * cs - bs[k] * sn);
      ddq -= wk * wk * (as[k] * sn + bs[k] * cs);
    }
    e = fmax(e, fabs(q)), v = fmax(v, fabs(dq)), a = fmax(a, fabs(ddq));
  }
  *excursion = e, *speed = v, *acceleration = a;
}

void KaExcitation::fitJoint(int i, const KaExcitationLimits& limits) {
  centre_[i] = 0.5 * (limits.lower[i] + limits.upper[i]);
  double e, v, a;
  extremes(i, &e, &v, &a);
  // A series without motion would divide by zero below; the joint keeps its zero coefficients and
  // rests at the new centre.
  if (e <= 0 || v <= 0 || a <= 0) return;
  // The peaks between samples: keep a hair inside.
  const double s = (1.0 - 1e-3) * fmin(0.5 * (limits.upper[i] - limits.lower[i]) / e,
                                       fmin(limits.velocity[i] / v, limits.acceleration[i] / a));
  for (int k = 0; k < harmonics_; k++) a_[i * harmonics_ + k] *= s, b_[i * harmonics_ + k] *= s;
}

void KaExcitation::fitToLimits(const KaExcitationLimits& limits) {
  for (int i = 0; i < kJoints; i++) fitJoint(i, limits);
}

int KaExcitation::within(const KaExcitationLimits& limits) const {
  for (int i = 0; i < kJoints; i++) {
    double e, v, a;
    extremes(i, &e, &v, &a);
    if (centre_[i] - e < limits.lower[i] - 1e-9 || centre_[i] + e > limits.upper[i] + 1e-9 ||
        v > limits.velocity[i] + 1e-9 || a > limits.acceleration[i] + 1e-9)
      return 0;
  }
  return 1;
}

// Stacks the base regressor over one period and returns the ratio of its largest to smallest
// singular value, after scaling columns to unit norm so that units do not count. Infinity marks a
// motion that cannot separate the parameters; any finite score beats it.
double KaExcitation::conditionNumber(const KaIdentModel& model, int samples) const {
  const int nb = model.baseCount();
  if (nb == 0 || samples < 1) return INFINITY;
  Eigen::MatrixXd W((Eigen::Index)samples * kJoints, nb);
  Eigen::Matrix<double, kJoints, Eigen::Dynamic, Eigen::RowMajor> Yb(kJoints, nb);
  double q[kJoints], dq[kJoints], ddq[kJoints];
  for (int s = 0; s < samples; s++) {
    evaluate(period_ * (s + 0.5) / samples, q, dq, ddq);
    model.baseRegressor(q, dq, ddq, Yb.data());
    W.block(s * kJoints, 0, kJoints, nb) = Yb;
  }
  for (int b = 0; b < nb; b++) {
    const double n = W.col(b).norm();
    if (n == 0.0) return INFINITY;
    W.col(b) /= n;
  }
  // The eigenvalues of W'W are the squared singular values of W, in increasing order: 400 and 4
  // give sqrt(100) = 10.
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(W.transpose() * W, Eigen::EigenvaluesOnly);
  const Eigen::VectorXd& l = eig.eigenvalues();
  if (l(0) <= 0.0) return INFINITY;
  return sqrt(l(nb - 1) / l(0));
}

void KaExcitation::randomise(std::mt19937& gen, const KaExcitationLimits& limits) {
  std::normal_distribution<double> n(0.0, 1.0);
  for (int i = 0; i < kJoints; i++)
    for (int k = 0; k < harmonics_; k++) {
      // Higher harmonics start smaller because speed grows with the harmonic number and
      // acceleration with its square. The overall size is irrelevant, as fitToLimits rescales each
      // joint.
      a_[i * harmonics_ + k] = n(gen) / (k + 1);
      b_[i * harmonics_ + k] = n(gen) / (k + 1);
    }
  fitToLimits(limits);
}

// Changes one joint only and returns its index, so that the caller need refit just that one. The
// step is relative to the joint's largest coefficient, or to 1 if all are zero. The result may
// break the limits until fitJoint has run.
int KaExcitation::perturb(unsigned seed, double step) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> n(0.0, 1.0);
  std::uniform_int_distribution<int> joint(0, kJoints - 1);
  const int i = joint(gen);
  double size = 0;
  for (int k = 0; k < harmonics_; k++)
    size = fmax(size, fmax(fabs(a_[i * harmonics_ + k]), fabs(b_[i * harmonics_ + k])));
  if (size == 0) size = 1;
  for (int k = 0; k < harmonics_; k++) {
    a_[i * harmonics_ + k] += step * size * n(gen);
    b_[i * harmonics_ + k] += step * size * n(gen);
  }
  return i;
}

KaExcitation KaExcitation::optimised(const KaIdentModel& model, const KaExcitationLimits& limits,
                                     double period, int harmonics, int iterations, unsigned seed,
                                     void (*progress)(int, double)) {
  std::mt19937 gen(seed);
  KaExcitation best(period, harmonics);
  best.randomise(gen, limits);
  double bestCond = best.conditionNumber(model);
  // A few random starts first, then local search from the best.
  for (int s = 0; s < 8; s++) {
    KaExcitation e(period, harmonics);
    e.randomise(gen, limits);
    const double c = e.conditionNumber(model);
    if (c < bestCond) best = e, bestCond = c;
  }
  double step = 0.3;
  int sinceBetter = 0;
  for (int it = 0; it < iterations; it++) {
    KaExcitation e = best;
    e.fitJoint(e.perturb((unsigned)gen(), step), limits);
    const double c = e.conditionNumber(model);
    if (c < bestCond) {
      best = e, bestCond = c, sinceBetter = 0;
    } else if (++sinceBetter > 40) {
      // After 41 failures in a row the step shrinks, 0.3 to 0.21 to 0.147 and so on, but not below
      // 0.02.
      step = fmax(0.02, step * 0.7), sinceBetter = 0;
    }
    if (progress && (it + 1) % 100 == 0) progress(it + 1, bestCond);
  }
  return best;
}
