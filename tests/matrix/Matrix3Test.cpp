/*
 * Checks the storage, arithmetic, factorisations, solves, inverses, angular error and printing of
 * KaMatrix3 against hand-worked values and, for random matrices, against the identity. The general
 * route factors with LUdecomp and finishes with BackSub; the route for symmetric positive-definite
 * matrices pairs LUdecompSPD with BackSubSPD. The one-call forms solve and inverse must match the
 * general route exactly, except that they turn to row exchanges when a pivot is zero. Comparisons
 * use a tolerance of 0 where the arithmetic is exact or two paths must agree to the last bit.
 */
#include <math.h>

#include <gtest/gtest.h>

#include "MatrixTestSupport.h"
#include "matrix/KaMatrix3.h"
#include "matrix/KaVector3.h"

using katest::near3;
using katest::nearM3;
using katest::printed;

namespace {

// The symmetric positive-definite system used throughout.
const KaMatrix3 kSpd(4, 2, 0, 2, 5, 1, 0, 1, 3);

// One infinite or NaN element is enough for false, which is how the tests below recognise a failed
// inverse.
bool allFinite(const KaMatrix3& m) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      if (!isfinite(m[i][j])) return false;
  return true;
}

}  // namespace

TEST(KaMatrix3, StorageIsRowMajorAndDefaultIsZero) {
  KaMatrix3 z;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(0.0f, z.elementAt(i, j));
  KaMatrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(6.0f, m[1][2]);
  // Row-major storage puts element (1,2) at 1 * 3 + 2 = 5 floats from the start.
  EXPECT_EQ(&m[0][0] + 5, &m.elementAt(1, 2));
  m.zero();
  EXPECT_EQ(0.0f, m[2][2]);
}

TEST(KaMatrix3, DiagonalSetterLeavesOffDiagonalElements) {
  KaMatrix3 m(5, 5, 5, 5, 5, 5, 5, 5, 5);
  m.diagonal(1, 2, 3);
  EXPECT_TRUE(nearM3(m, KaMatrix3(1, 5, 5, 5, 2, 5, 5, 5, 3), 0));
  EXPECT_TRUE(near3(m.diagonal(), KaVector3(1, 2, 3), 0));
  KaVector3 d;
  m.diagonal(d);
  EXPECT_TRUE(near3(d, KaVector3(1, 2, 3), 0));
}

TEST(KaMatrix3, ProductsAgreeWithTheReference) {
  const KaMatrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 10), b(-1, 0, 2, 3, 1, -2, 0.5f, 4, 1);
  // All these values are exact in float, so no tolerance is needed. The first element is 1 * -1 +
  // 2 * 3 + 3 * 0.5 = 6.5.
  const KaMatrix3 ab(6.5f, 14, 1, 14, 29, 4, 22, 48, 8);
  EXPECT_TRUE(nearM3(a * b, ab, 0));
  KaMatrix3 out;
  a.multiply(b, out);
  EXPECT_TRUE(nearM3(out, ab, 0));
  KaMatrix3 c = a;
  c *= b;
  EXPECT_TRUE(nearM3(c, ab, 0));

  KaMatrix3 sq = a;
  // Both operands are the destination here: a product that stored elements while still reading
  // them would spoil the later ones. The first element is 1 * 1 + 2 * 4 + 3 * 7 = 30.
  sq *= sq;
  EXPECT_TRUE(nearM3(sq, KaMatrix3(30, 36, 45, 66, 81, 102, 109, 134, 169), 0));

  EXPECT_TRUE(near3(a * KaVector3(1, -1, 2), KaVector3(5, 11, 19), 0));
  KaVector3 v;
  a.multiply(KaVector3(1, -1, 2), v);
  EXPECT_TRUE(near3(v, KaVector3(5, 11, 19), 0));
}

TEST(KaMatrix3, ElementWiseArithmeticMayWriteIntoAnOperand) {
  const KaMatrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9), b(9, 8, 7, 6, 5, 4, 3, 2, 1);
  EXPECT_TRUE(nearM3(a + b, KaMatrix3(10, 10, 10, 10, 10, 10, 10, 10, 10), 0));
  EXPECT_TRUE(nearM3(a - b, KaMatrix3(-8, -6, -4, -2, 0, 2, 4, 6, 8), 0));
  EXPECT_TRUE(nearM3(-a, a * -1.0f, 0));
  KaMatrix3 c = a;
  // The output is also an operand: c becomes a + b, and taking a away leaves b.
  c.add(b, c);
  c.subtract(a, c);
  EXPECT_TRUE(nearM3(c, b, 0));
  c.multiply(2.0f, c);
  c.negate(c);
  EXPECT_TRUE(nearM3(c, b * -2.0f, 0));
  // c holds -2b at this point; adding b gives -b, and subtracting -b leaves zero.
  c += b;
  c -= b * -1.0f;
  c *= 0.5f;
  EXPECT_TRUE(nearM3(c, KaMatrix3(), 0));
}

TEST(KaMatrix3, TransposeSwapsOffDiagonalElements) {
  const KaMatrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_TRUE(nearM3(a.transpose(), KaMatrix3(1, 4, 7, 2, 5, 8, 3, 6, 9), 0));
  KaMatrix3 t;
  a.transpose(t);
  EXPECT_EQ(4.0f, t[0][1]);
  EXPECT_EQ(2.0f, t[1][0]);
}

TEST(KaMatrix3, CroutFactorsHoldLowerAndUnitUpperTriangles) {
  const KaMatrix3 a(2, 4, -2, 1, 5, 3, 3, 2, 4);
  // Prefilled with nines so that an element LUdecomp failed to write would show. L with its
  // diagonal and the part of U above the diagonal share one matrix; the ones on U's diagonal are
  // not stored. The last element is 4 - 3 * (-1) - (-4) * 4/3 = 37/3.
  KaMatrix3 lu(9, 9, 9, 9, 9, 9, 9, 9, 9);
  a.LUdecomp(lu);
  // L = [[2,0,0],[1,3,0],[3,-4,37/3]], U = [[1,2,-1],[0,1,4/3],[0,0,1]].
  EXPECT_TRUE(nearM3(lu, KaMatrix3(2, 2, -1, 1, 3, 4.0f / 3.0f, 3, -4, 37.0f / 3.0f), 1e-6));
}

TEST(KaMatrix3, SolveAndItsSpdTwinAgree) {
  // The first row confirms the expected solution: 4 * 9/22 + 2 * 2/11 = 2.
  const KaVector3 b(2, 3, 4), want(9.0f / 22, 2.0f / 11, 14.0f / 11);
  KaVector3 x, xs;
  kSpd.solve(b, x);
  kSpd.solveSPD(b, xs);
  EXPECT_TRUE(near3(x, want, 2e-7));
  EXPECT_TRUE(near3(xs, want, 2e-7));

  KaMatrix3 lu, ll;
  kSpd.LUdecomp(lu);
  kSpd.LUdecompSPD(ll);
  KaVector3 y;
  KaMatrix3().BackSub(lu, b, y);  // the matrix it is called on plays no part
  EXPECT_TRUE(near3(y, x, 0));
  KaMatrix3().BackSubSPD(ll, b, y);
  EXPECT_TRUE(near3(y, xs, 0));
}

TEST(KaMatrix3, CholeskyFactorIsStoredInBothTriangles) {
  KaMatrix3 ll(9, 9, 9, 9, 9, 9, 9, 9, 9);
  kSpd.LUdecompSPD(ll);
  // Worked from the lower triangle: sqrt(4) = 2, 2 / 2 = 1, sqrt(5 - 1) = 2, 1 / 2 = 0.5 and
  // sqrt(3 - 0.25) = sqrt(2.75).
  EXPECT_TRUE(nearM3(ll, KaMatrix3(2, 1, 0, 1, 2, 0.5f, 0, 0.5f, sqrtf(2.75f)), 1e-7));
  EXPECT_TRUE(nearM3(ll, ll.transpose(), 0));

  // Only the lower triangle is read.
  KaMatrix3 lower = kSpd, other;
  lower[0][1] = -100;
  lower[1][2] = 42;
  lower.LUdecompSPD(other);
  EXPECT_TRUE(nearM3(other, ll, 0));
}

TEST(KaMatrix3, InversesGiveTheIdentity) {
  KaMatrix3 inv, invSpd;
  kSpd.inverse(inv);
  kSpd.inverseSPD(invSpd);
  EXPECT_LT(katest::identityResidual3(kSpd, inv), 1e-6);
  EXPECT_LT(katest::identityResidual3(kSpd, invSpd), 1e-6);
  EXPECT_TRUE(nearM3(~kSpd, inv, 0));

  katest::Random rnd(3);
  for (int n = 0; n < 200; n++) {
    KaMatrix3 a = rnd.matrix3();
    // A nearly singular matrix could miss the bound below through rounding alone; moving the
    // diagonal by 3 works against that. The sums are evaluated before the setter stores anything.
    a.diagonal(a[0][0] + 3, a[1][1] - 3, a[2][2] + 3);
    EXPECT_LT(katest::identityResidual3(a, ~a), 1e-5) << n;
  }
}

TEST(KaMatrix3, UnpivotedPathIsKeptBitForBitForNonZeroPivots) {
  katest::Random rnd(11);
  for (int n = 0; n < 50; n++) {
    const KaMatrix3 a = rnd.matrix3(-2, 2);
    KaMatrix3 lu, inv;
    a.LUdecomp(lu);
    a.inverse(inv);
    // Column c of the inverse solves a * x = unit vector c, so back substitution on each unit
    // vector must reproduce the inverse. The comparison is exact: merely reordering the arithmetic
    // in one of the two paths can break it.
    for (int c = 0; c < 3; c++) {
      KaVector3 e, x;
      e[c] = 1;
      a.BackSub(lu, e, x);
      for (int i = 0; i < 3; i++) EXPECT_EQ(x[i], inv[i][c]) << n;
    }
    const KaVector3 b = rnd.vector3();
    KaVector3 x, y;
    a.solve(b, x);
    a.BackSub(lu, b, y);
    EXPECT_TRUE(near3(x, y, 0)) << n;
  }
}

// Invertible matrices whose Crout factorisation meets a zero pivot.
struct ZeroPivotCase {
  const char* name;
  KaMatrix3 a;
};

void PrintTo(const ZeroPivotCase& c, std::ostream* os) { *os << c.name; }

class KaMatrix3ZeroPivot : public ::testing::TestWithParam<ZeroPivotCase> {};

TEST_P(KaMatrix3ZeroPivot, InverseAndSolveFallBackToPivoting) {
  const KaMatrix3& a = GetParam().a;
  KaMatrix3 lu;
  a.LUdecomp(lu);
  // Guards the premise of the test: without a zero on the unpivoted diagonal, the fallback would
  // not be exercised. The third pivot is not looked at, since a zero there alone means a singular
  // matrix.
  ASSERT_TRUE(lu[0][0] == 0 || lu[1][1] == 0) << "not a zero-pivot case";

  KaMatrix3 inv;
  a.inverse(inv);
  EXPECT_LT(katest::identityResidual3(a, inv), 1e-6);
  EXPECT_LT(katest::identityResidual3(a, ~a), 1e-6);

  const KaVector3 want(1, -2, 3);
  KaVector3 b, x;
  // Building b from a known solution gives solve something exact to recover.
  a.multiply(want, b);
  a.solve(b, x);
  EXPECT_TRUE(near3(x, want, 1e-6));
}

// SecondPivotZero passes a first pivot of 1 and then meets 1 - 1 * 1 = 0; the other cases have a
// zero in the top left corner.
INSTANTIATE_TEST_SUITE_P(
    Cases, KaMatrix3ZeroPivot,
    ::testing::Values(ZeroPivotCase{"SwapFirstTwoRows", KaMatrix3(0, 1, 0, 1, 0, 0, 0, 0, 1)},
                      ZeroPivotCase{"CyclicPermutation", KaMatrix3(0, 0, 1, 1, 0, 0, 0, 1, 0)},
                      ZeroPivotCase{"SecondPivotZero", KaMatrix3(1, 1, 0, 1, 1, 1, 0, 1, 1)},
                      ZeroPivotCase{"ZeroCornerGeneral", KaMatrix3(0, 2, -1, 3, 1, 4, -2, 5, 1)}),
    [](const ::testing::TestParamInfo<ZeroPivotCase>& info) { return std::string(info.param.name); });

TEST(KaMatrix3, SingularMatrixStillYieldsNonFiniteElements) {
  // A zero matrix, one whose second row is twice the first, and one with an empty last row. Row
  // exchanges cannot help these, and the failure shows in the values of the result.
  const KaMatrix3 cases[] = {KaMatrix3(), KaMatrix3(1, 2, 3, 2, 4, 6, 1, 1, 1),
                             KaMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 0)};
  for (const KaMatrix3& a : cases) {
    KaMatrix3 inv;
    a.inverse(inv);
    EXPECT_FALSE(allFinite(inv));
    KaVector3 x;
    a.solve(KaVector3(1, 1, 1), x);
    EXPECT_FALSE(isfinite(x[0]) && isfinite(x[1]) && isfinite(x[2]));
  }
}

TEST(KaMatrix3, NotPositiveDefiniteGivesNonFiniteSpdResults) {
  // The second Cholesky pivot is the root of 1 - 2 * 2 = -3, which is NaN and spreads into the
  // inverse.
  const KaMatrix3 a(1, 2, 0, 2, 1, 0, 0, 0, 1);
  KaMatrix3 inv;
  a.inverseSPD(inv);
  EXPECT_FALSE(allFinite(inv));
}

TEST(KaMatrix3, AngularErrorOfRotations) {
  const KaMatrix3 identity(1, 0, 0, 0, 1, 0, 0, 0, 1);
  KaVector3 e;
  katest::Random rnd(5);
  for (int n = 0; n < 20; n++) {
    const KaMatrix3 r = rnd.unitQuaternion().matrix();
    // The error of a rotation against itself is zero up to rounding.
    r.angularError(r, e);
    EXPECT_TRUE(near3(e, KaVector3(), 1e-6)) << n;

    // A = (I + [d]x) * R gives d to first order.
    const KaVector3 d = rnd.vector3() * 1e-3f;
    const KaMatrix3 a = (identity + d.cross()) * r;
    a.angularError(r, e);
    EXPECT_TRUE(near3(e, d, 1e-6)) << n;
  }
  // For larger angles the result is the sine and not the angle: 1.2 gives about 0.932. Beyond a
  // quarter turn it shrinks again, as -2.5 gives about -0.598.
  for (double theta : {0.3, 1.2, -2.5}) {
    katest::rotationZ(theta).angularError(identity, e);
    EXPECT_TRUE(near3(e, KaVector3(0, 0, float(sin(theta))), 1e-7)) << theta;
  }
}

TEST(KaMatrix3, DisplayPrintsNameAndSixDecimalRows) {
  KaMatrix3 m(1, 0, 0, 0, 1, 0, 0, 0, 1);
  EXPECT_EQ("M =\n1.000000 0.000000 0.000000\n0.000000 1.000000 0.000000\n0.000000 0.000000 1.000000\n",
            printed([&] { m.display("M"); }));
  // A null name leaves out the heading line, and 1e-7 prints as 0.000000 with six decimals.
  KaMatrix3 n(-1.5f, 2.25f, 1e-7f, 0, 0, 0, 1000, 0, -0.5f);
  EXPECT_EQ("-1.500000 2.250000 0.000000\n0.000000 0.000000 0.000000\n1000.000000 0.000000 -0.500000\n",
            printed([&] { n.display(nullptr); }));
}

using KaMatrix3DeathTest = ::testing::Test;

// Each statement runs in a child process, so m stays unchanged here. The pattern is matched
// against the child's error output and repeats the condition's source text, so renaming an index
// in the checked expression breaks the match.
TEST(KaMatrix3DeathTest, IndexOutOfRangeStopsWithTheFailedExpression) {
  KaMatrix3 m;
  const KaMatrix3& cm = m;
  EXPECT_DEATH(m[3][0] = 1.0f, "row>=0 && row<3");
  EXPECT_DEATH((void)cm[-1], "row>=0 && row<3");
  EXPECT_DEATH(m.elementAt(0, 3) = 1.0f, "i>=0 && i<3 && j>=0 && j<3");
  EXPECT_DEATH((void)cm.elementAt(-1, 0), "i>=0 && i<3 && j>=0 && j<3");
}
