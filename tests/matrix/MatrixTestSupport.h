/*
 * Feeds the matrix tests with seeded random operands and judges results against a tolerance. A
 * test builds one generator from a fixed seed and draws its operands from it in turn. The draws
 * share one engine, so adding or moving a draw changes the values that come after it. The
 * comparison helpers return GoogleTest assertion results that report the first element out of
 * tolerance, for use inside EXPECT_TRUE.
 */
#ifndef KA_MATRIX_TEST_SUPPORT_H
#define KA_MATRIX_TEST_SUPPORT_H

// Random inputs and plain double-precision reference arithmetic for the
// matrix library tests. The references index elements one by one and share
// no code with the library.

#include <math.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "matrix/KaMatrix3.h"
#include "matrix/KaMatrix6.h"
#include "matrix/KaQuaternion.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"

namespace katest {

const double kPi = 3.14159265358979323846;

class Random {
public:
  explicit Random(unsigned seed) : rng_(seed) {}
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }

  KaVector3 vector3(float lo = -1.0f, float hi = 1.0f) {
    return KaVector3(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi));
  }
  KaVector3 unitVector3() {
    KaVector3 v;
    // Short vectors are drawn again because normalize multiplies by the reciprocal of the length,
    // and a zero vector would come out non-finite.
    do v = vector3();
    while (v.magnitude() < 0.1f);
    v.normalize();
    return v;
  }
  KaQuaternion unitQuaternion() {
    KaQuaternion q;
    // q.dot(q) is the squared length, so the limit 0.01 rejects lengths below 0.1, the same bound
    // unitVector3 uses.
    do q.values(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
    while (q.dot(q) < 0.01f);
    q.normalize();
    return q;
  }
  KaMatrix3 matrix3(float lo = -1.0f, float hi = 1.0f) {
    KaMatrix3 m;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[i][j] = uniform(lo, hi);
    return m;
  }
  KaVector6 vector6() {
    KaVector6 v;
    for (int i = 0; i < 6; i++) v.elementAt(i) = uniform(-1, 1);
    return v;
  }
  KaMatrix6 matrix6() {
    KaMatrix6 m;
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) m.elementAt(i, j) = uniform(-1, 1);
    return m;
  }
  // A general matrix kept away from singularity: a rotation-like mix of a
  // random matrix with a scaled permutation, so that no fixed block or
  // leading element dominates.
  KaMatrix6 wellConditioned6() {
    KaMatrix6 m = matrix6();
    static const int perm[6] = {3, 5, 0, 4, 1, 2};
    // One entry per row and per column ends up with magnitude at least 3 while the rest stay
    // within 1. perm has no fixed point, so the diagonal gets no boost and elimination without
    // pivoting would meet small leading elements.
    for (int i = 0; i < 6; i++) m.elementAt(i, perm[i]) += uniform(0, 1) < 0.5f ? -4.0f : 4.0f;
    return m;
  }
  // B*B^T + I scaled to entries of a few units: symmetric positive definite.
  KaMatrix6 spd6() {
    KaMatrix6 b = matrix6(), a;
    for (int i = 0; i < 6; i++)
      for (int j = 0; j <= i; j++) {
        // s starts with the identity term, so a diagonal element is 1 plus six squares, between 1
        // and 7. Filling j <= i and copying across makes the result symmetric to the bit.
        double s = i == j ? 1.0 : 0.0;
        for (int k = 0; k < 6; k++) s += double(b.elementAt(i, k)) * b.elementAt(j, k);
        a.elementAt(i, j) = float(s);
        a.elementAt(j, i) = float(s);
      }
    return a;
  }

private:
  std::mt19937 rng_;
};

// Largest |(a*b)(i, j) - I(i, j)|, products in double.
inline double identityResidual6(const KaMatrix6& a, const KaMatrix6& b) {
  double worst = 0.0;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) {
      double s = 0.0;
      // Widening one factor makes the product of two floats exact in double, so just the summation
      // rounds.
      for (int k = 0; k < 6; k++) s += double(a.elementAt(i, k)) * b.elementAt(k, j);
      worst = fmax(worst, fabs(s - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

inline double identityResidual3(const KaMatrix3& a, const KaMatrix3& b) {
  double worst = 0.0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0.0;
      for (int k = 0; k < 3; k++) s += double(a[i][k]) * b[k][j];
      worst = fmax(worst, fabs(s - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

// The comparison is written as !(difference <= tol) so that a NaN on either side fails; difference
// > tol would let it pass. With tol 0 the values must compare equal.
inline ::testing::AssertionResult near3(const KaVector3& got, const KaVector3& want, double tol) {
  for (int i = 0; i < 3; i++)
    if (!(fabs(double(got[i]) - want[i]) <= tol))
      return ::testing::AssertionFailure()
             << "component " << i << ": got (" << got[0] << ", " << got[1] << ", " << got[2] << ") want ("
             << want[0] << ", " << want[1] << ", " << want[2] << ")";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult near6(const KaVector6& got, const KaVector6& want, double tol) {
  for (int i = 0; i < 6; i++)
    if (!(fabs(double(got.elementAt(i)) - want.elementAt(i)) <= tol))
      return ::testing::AssertionFailure()
             << "element " << i << ": got " << got.elementAt(i) << " want " << want.elementAt(i);
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult nearM3(const KaMatrix3& got, const KaMatrix3& want, double tol) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      if (!(fabs(double(got[i][j]) - want[i][j]) <= tol))
        return ::testing::AssertionFailure()
               << "element (" << i << ", " << j << "): got " << got[i][j] << " want " << want[i][j];
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult nearM6(const KaMatrix6& got, const KaMatrix6& want, double tol) {
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++)
      if (!(fabs(double(got.elementAt(i, j)) - want.elementAt(i, j)) <= tol))
        return ::testing::AssertionFailure() << "element (" << i << ", " << j << "): got "
                                             << got.elementAt(i, j) << " want " << want.elementAt(i, j);
  return ::testing::AssertionSuccess();
}

inline KaMatrix3 rotationZ(double theta) {
  // Turns a column vector from x towards y: for theta = pi/2, (1, 0, 0) goes to (0, 1, 0) up to
  // rounding.
  return KaMatrix3(float(cos(theta)), float(-sin(theta)), 0, float(sin(theta)), float(cos(theta)), 0, 0, 0,
                   1);
}

// Runs f with standard output captured and returns what it printed.
template <typename F>
std::string printed(F f) {
  ::testing::internal::CaptureStdout();
  f();
  // Text still held in the stdio buffer must reach the descriptor before the capture is read, or
  // it would be missing from the result.
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace katest

#endif
