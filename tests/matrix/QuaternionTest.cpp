/*
 * Checks quaternion arithmetic, its conversions to and from matrices and axis-angle pairs, and its
 * printed form. Expected values are either worked by hand from small numbers, where a tolerance of
 * 0 is fair because the floats are exact, or come from a second route to the same rotation on
 * seeded random input. Two notions of equality are in play: nearQ compares component by component,
 * so q and -q differ, while operator== treats them as one rotation.
 */
#include <math.h>

#include <gtest/gtest.h>

#include "MatrixTestSupport.h"
#include "matrix/KaMatrix3.h"
#include "matrix/KaQuaternion.h"
#include "matrix/KaVector3.h"

using katest::kPi;
using katest::near3;
using katest::nearM3;
using katest::printed;

namespace {

::testing::AssertionResult nearQ(const KaQuaternion& got, const KaQuaternion& want, double tol) {
  const KaVector3 gv = got.v(), wv = want.v();
  if (fabs(double(got.w()) - want.w()) <= tol && near3(gv, wv, tol)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << got.w() << ", " << gv[0] << ", " << gv[1] << ", " << gv[2] << ") want (" << want.w()
         << ", " << wv[0] << ", " << wv[1] << ", " << wv[2] << ")";
}

// A quarter turn has the half angle pi/4, where sine and cosine are equal, so this one number
// fills both the scalar and the vector part.
const float kC = float(cos(kPi / 4));

}  // namespace

TEST(KaQuaternion, IdentityHasIdentityMatrixAndNoRotationAxis) {
  for (const KaQuaternion& q : {KaQuaternion(), KaQuaternion(-1, 0, 0, 0)}) {
    EXPECT_TRUE(nearM3(q.matrix(), KaMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 1), 0));
    // The outputs start with values that cannot be right, so a call that left them untouched would
    // fail. Without a rotation there is no axis to recover, and the rule is angle 0 with the z
    // axis, also for w = -1.
    KaVector3 axis(5, 5, 5);
    float angle = 9;
    q.axisAngle(axis, angle);
    EXPECT_EQ(0.0f, angle);
    EXPECT_TRUE(near3(axis, KaVector3(0, 0, 1), 0));
  }
  KaQuaternion q(0.5f, 0.5f, 0.5f, 0.5f);
  q.identity();
  EXPECT_TRUE(nearQ(q, KaQuaternion(), 0));
}

TEST(KaQuaternion, QuarterTurnAboutZ) {
  const KaQuaternion q(KaVector3(0, 0, 1), float(kPi / 2));
  EXPECT_TRUE(nearQ(q, KaQuaternion(kC, 0, 0, kC), 1e-7));
  EXPECT_TRUE(near3(q * KaVector3(1, 0, 0), KaVector3(0, 1, 0), 1e-6));
  KaVector3 axis;
  float angle;
  q.axisAngle(axis, angle);
  EXPECT_NEAR(kPi / 2, angle, 1e-6);
  EXPECT_TRUE(near3(axis, KaVector3(0, 0, 1), 1e-6));
}

TEST(KaQuaternion, HamiltonProductConvention) {
  const KaQuaternion i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1);
  EXPECT_TRUE(nearQ(i * j, k, 0));
  EXPECT_TRUE(nearQ(j * i, -k, 0));
  EXPECT_TRUE(nearQ(j * k, i, 0));
  EXPECT_TRUE(nearQ(i * i, KaQuaternion(-1, 0, 0, 0), 0));
  // The scalar part is 1*(-2) - (2*0.5 + 3*1 + 4*(-1)) = -2. The vector part is 1*(0.5, 1, -1) -
  // 2*(2, 3, 4) + (-7, 4, 0.5), the last term being the cross product, which gives (-10.5, -1,
  // -8.5).
  const KaQuaternion a(1, 2, 3, 4), b(-2, 0.5f, 1, -1);
  KaQuaternion out;
  a.multiply(b, out);
  // (1 + 2i + 3j + 4k)(-2 + 0.5i + j - k), worked by hand.
  EXPECT_TRUE(nearQ(out, KaQuaternion(-2, -10.5f, -1, -8.5f), 0));
}

TEST(KaQuaternion, CompoundFormsMayUseThemselves) {
  KaQuaternion a(1, 2, 3, 4);
  const KaQuaternion copy = a;
  KaQuaternion square;
  copy.multiply(copy, square);
  // Each component of the product needs all four old components of both operands, so writing
  // results straight into a would spoil the later ones.
  a *= a;
  EXPECT_TRUE(nearQ(a, square, 0));
  // w is 1 - (4 + 9 + 16) = -28 and the vector part is 2*1*(2, 3, 4); the cross product of a
  // vector with itself vanishes.
  EXPECT_TRUE(nearQ(square, KaQuaternion(-28, 4, 6, 8), 0));
  a = copy;
  a += a;
  EXPECT_TRUE(nearQ(a, copy * 2.0f, 0));
  a -= copy;
  a *= 3.0f;
  EXPECT_TRUE(nearQ(a, KaQuaternion(3, 6, 9, 12), 0));
  EXPECT_TRUE(nearQ(copy + copy - copy, copy, 0));
  KaQuaternion out;
  copy.negate(out);
  EXPECT_TRUE(nearQ(out, KaQuaternion(-1, -2, -3, -4), 0));
  // inverse flips the vector part and does not divide by the squared length, here 30. It therefore
  // undoes a rotation for unit quaternions only.
  copy.inverse(out);
  EXPECT_TRUE(nearQ(out, KaQuaternion(1, -2, -3, -4), 0));
  EXPECT_TRUE(nearQ(~copy, out, 0));
  copy.add(copy, out);
  copy.subtract(out, out);
  EXPECT_TRUE(nearQ(out, -copy, 0));
  copy.multiply(0.5f, out);
  EXPECT_TRUE(nearQ(out, KaQuaternion(0.5f, 1, 1.5f, 2), 0));
  EXPECT_EQ(30.0f, copy.dot(copy));
}

TEST(KaQuaternion, RotationMatchesTheMatrixAndTheSandwichProduct) {
  katest::Random rnd(7);
  for (int n = 0; n < 200; n++) {
    const KaQuaternion q = rnd.unitQuaternion();
    const KaVector3 p = rnd.vector3(-2, 2);
    const KaVector3 rotated = q * p;
    EXPECT_TRUE(near3(rotated, q.matrix() * p, 2e-6)) << n;
    // The point travels as a quaternion with scalar part 0. q has unit length, so ~q is its
    // inverse and the vector part of the product is the rotated point.
    const KaQuaternion sandwich = q * KaQuaternion(0, p) * ~q;
    EXPECT_TRUE(near3(rotated, sandwich.v(), 2e-6)) << n;

    // The matrix of a product is the product of the matrices.
    const KaQuaternion r = rnd.unitQuaternion();
    EXPECT_TRUE(nearM3((q * r).matrix(), q.matrix() * r.matrix(), 2e-6)) << n;

    // Columns, the third column and out-of-range column numbers.
    const KaMatrix3 m = q.matrix();
    for (int c : {-1, 0, 1, 2, 3}) {
      // Column numbers other than 1 and 2 fall back to column 0, so -1 and 3 give the same answer
      // as 0.
      const int col = (c == 1 || c == 2) ? c : 0;
      EXPECT_TRUE(near3(q.column(c), KaVector3(m[0][col], m[1][col], m[2][col]), 0)) << c;
    }
    KaVector3 third;
    q.thirdColumn(third);
    EXPECT_TRUE(near3(third, q.column(2), 0));
    EXPECT_TRUE(near3(q.thirdColumn(), q.column(2), 0));
  }
}

TEST(KaQuaternion, AxisAngleRoundTrip) {
  katest::Random rnd(9);
  for (int n = 0; n < 200; n++) {
    const KaVector3 axis = rnd.unitVector3();
    // The range stays clear of 0 and 2*pi, where the sine of the half angle vanishes and the axis
    // is lost. Above pi w is negative, and axisAngle must still return the original pair, not the
    // shorter turn about the opposite axis.
    const float angle = rnd.uniform(0.01f, float(2 * kPi) - 0.01f);
    const KaQuaternion q(axis, angle);
    EXPECT_NEAR(1.0, q.dot(q), 1e-6);
    KaVector3 axis2;
    float angle2;
    q.axisAngle(axis2, angle2);
    EXPECT_NEAR(angle, angle2, 2e-3) << n;  // acos near w = +-1 is steep
    EXPECT_TRUE(near3(axis2, axis, 2e-3)) << n;
    EXPECT_TRUE(KaQuaternion(axis2, angle2) == q) << n;
  }
}

TEST(KaQuaternion, EqualityMeansTheSameRotation) {
  katest::Random rnd(13);
  const KaQuaternion q = rnd.unitQuaternion();
  EXPECT_EQ(1, q == -q);
  EXPECT_EQ(1, q == q);
  EXPECT_EQ(0, KaQuaternion(1, 0, 0, 0) == KaQuaternion(0, 1, 0, 0));
  EXPECT_EQ(0, KaQuaternion(NAN, 0, 0, 0) == KaQuaternion());
  // The tolerance: a rotation of 0.01 rad differs, 0.001 rad does not.
  EXPECT_EQ(0, KaQuaternion(KaVector3(1, 0, 0), 0.01f) == KaQuaternion());
  // The half angles are 0.005 and 0.0005, so w falls short of 1 by about 1.25e-5 in the first case
  // and 1.25e-7 in the second. The tolerance has to separate the two.
  EXPECT_EQ(1, KaQuaternion(KaVector3(1, 0, 0), 0.001f) == KaQuaternion());
}

TEST(KaQuaternion, NormalizeGivesUnitLength) {
  KaQuaternion q(1, 2, 3, 4);
  q.normalize();
  const float f = 1.0f / sqrtf(30.0f);
  EXPECT_TRUE(nearQ(q, KaQuaternion(f, 2 * f, 3 * f, 4 * f), 0));
  KaQuaternion zero(0, 0, 0, 0);
  // A zero quaternion has no direction to keep; normalize reports nothing and leaves non-finite
  // values, so callers must rule out zero length.
  zero.normalize();
  EXPECT_FALSE(isfinite(zero.w()));
}

TEST(KaQuaternion, AngularError) {
  katest::Random rnd(17);
  KaVector3 e;
  for (int n = 0; n < 20; n++) {
    const KaQuaternion q = rnd.unitQuaternion();
    q.angularError(q, e);
    EXPECT_TRUE(near3(e, KaVector3(), 1e-6));
    // For a small rotation d applied to q the error of the result against q is d.
    const KaVector3 d = rnd.vector3() * 1e-3f;
    // d is split into a unit axis and an angle. The small rotation multiplies from the left, so
    // the error comes out in the fixed frame and not in that of q.
    const KaQuaternion moved = KaQuaternion(d * (1.0f / d.magnitude()), d.magnitude()) * q;
    moved.angularError(q, e);
    EXPECT_TRUE(near3(e, d, 1e-6)) << n;
  }
  for (double theta : {0.2, 1.0, 2.0}) {
    // The size of the error is 2*sin(theta/2), not the angle itself: for theta = 2 it is about
    // 1.683. The sign is minus because the argument is ahead of the receiver.
    KaQuaternion().angularError(KaQuaternion(KaVector3(0, 0, 1), float(theta)), e);
    EXPECT_TRUE(near3(e, KaVector3(0, 0, float(-2 * sin(theta / 2))), 1e-6)) << theta;
  }
}

TEST(KaQuaternion, VelocityProduct) {
  // The expected values follow from (0, omega) * q without the factor 1/2. In the last case j*(kC
  // + kC*i) = kC*j - kC*k, since j*i = -k.
  const struct Case {
    KaQuaternion q;
    KaVector3 omega;
    KaQuaternion want;
  } cases[] = {
      {KaQuaternion(), KaVector3(0, 0, 1), KaQuaternion(0, 0, 0, 1)},
      {KaQuaternion(kC, kC, 0, 0), KaVector3(0, 0, 1), KaQuaternion(0, 0, kC, kC)},
      {KaQuaternion(kC, kC, 0, 0), KaVector3(0, 1, 0), KaQuaternion(0, 0, kC, -kC)},
  };
  for (const Case& c : cases) {
    KaQuaternion out;
    c.q.velocity(c.omega, out);
    EXPECT_TRUE(nearQ(out, c.want, 0));
    EXPECT_TRUE(nearQ(out, KaQuaternion(0, c.omega) * c.q, 1e-7));
    KaQuaternion self = c.q;
    self.velocity(c.omega, self);
    EXPECT_TRUE(nearQ(self, c.want, 0));
  }
  // Half of it is the time derivative: a small step follows the rotation.
  const KaQuaternion q(KaVector3(0, 1, 0), 0.7f);
  const KaVector3 omega(0.3f, -0.2f, 0.5f);
  const float dt = 1e-3f;
  KaQuaternion rate;
  q.velocity(omega, rate);
  // The factor 1/2 that velocity leaves out enters here. The step drops a second-order term of
  // about 5e-8, well below the tolerance.
  const KaQuaternion stepped = q + rate * (0.5f * dt);
  const KaQuaternion exact = KaQuaternion(omega * (1.0f / omega.magnitude()), omega.magnitude() * dt) * q;
  EXPECT_TRUE(nearQ(stepped, exact, 1e-6));
}

TEST(KaQuaternion, DisplayPrintsScalarThenVectorWithoutLineEnd) {
  KaQuaternion q;
  EXPECT_EQ("q =\n[1.000000, (0, 0, 0)]", printed([&] { q.display("q"); }));
  KaQuaternion r(0.5f, -0.25f, 1.5f, 2);
  EXPECT_EQ("[0.500000, (-0.25, 1.5, 2)]", printed([&] { r.display(nullptr); }));
}

using KaQuaternionDeathTest = ::testing::Test;

TEST(KaQuaternionDeathTest, AxisAngleOfShortQuaternionStops) {
  // A length of 0.5 does not describe a rotation, and axisAngle stops the process instead of
  // returning a wrong angle. The text below is matched against the child's error output, so
  // rewording that check breaks the test.
  const KaQuaternion q(0.5f, 0, 0, 0);
  KaVector3 axis;
  float angle;
  EXPECT_DEATH(q.axisAngle(axis, angle), "magnitude >= KA_QUATERNION_EPSILON");
}
