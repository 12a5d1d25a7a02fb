/*
 * Checks KaMatrix6, a 6x6 matrix made of four 3x3 blocks, by comparing its operations element by
 * element with independent results. Products are held against a double-precision reference, and
 * inverses against the identity. The general inverse and solve have to work even when single
 * blocks are singular, while the SPD forms may rely on the lower triangle alone. Random matrices
 * come from fixed seeds, and a failing round prints its number.
 */
#include <math.h>

#include <gtest/gtest.h>

#include "MatrixTestSupport.h"
#include "matrix/KaMatrix3.h"
#include "matrix/KaMatrix6.h"
#include "matrix/KaVector6.h"

using katest::near6;
using katest::nearM6;
using katest::printed;

namespace {

// Reference product in double, element by element.
KaMatrix6 referenceProduct(const KaMatrix6& a, const KaMatrix6& b) {
  KaMatrix6 out;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) {
      double s = 0.0;
      // The cast makes the products and the sum double, so rounding to float happens once, when
      // the element is stored.
      for (int k = 0; k < 6; k++) s += double(a.elementAt(i, k)) * b.elementAt(k, j);
      out.elementAt(i, j) = float(s);
    }
  return out;
}

// Each value names its place: element (4,1) is 41. Every row is a multiple of a row of ones plus
// the row 0 to 5, which is why the rank is only 2.
KaMatrix6 counting() {
  KaMatrix6 m;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) m.elementAt(i, j) = float(10 * i + j);
  return m;
}

}  // namespace

TEST(KaMatrix6, ElementsMapOntoTheFourBlocks) {
  KaMatrix6 m;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) EXPECT_EQ(0.0f, m.elementAt(i, j));
  // Blocks are numbered row by row: element (i,j) lies in block 2 * (i / 3) + j / 3 at row i % 3
  // and column j % 3. So (4,1) is in block 2 at [1][1], and (5,3) in block 3 at [2][0].
  EXPECT_EQ(&m[1][1][1], &m.elementAt(1, 4));
  EXPECT_EQ(&m[2][1][1], &m.elementAt(4, 1));
  EXPECT_EQ(&m[3][2][0], &m.elementAt(5, 3));

  const KaMatrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
  const KaMatrix6 blocks(a, a * 2.0f, a * 3.0f, a * 4.0f);
  // Element (1,5) falls in the second block, at row 1 and column 2 of a * 2, which is 2 * 6 = 12.
  EXPECT_EQ(2.0f * 6.0f, blocks.elementAt(1, 5));
  EXPECT_EQ(3.0f * 8.0f, blocks.elementAt(5, 1));
  EXPECT_EQ(4.0f * 1.0f, blocks.elementAt(3, 3));
  KaMatrix6 c = blocks;
  c.zero();
  EXPECT_EQ(0.0f, c.elementAt(5, 1));
}

TEST(KaMatrix6, ProductsAndTransposeAgreeWithTheReference) {
  katest::Random rnd(21);
  for (int n = 0; n < 20; n++) {
    const KaMatrix6 a = rnd.matrix6(), b = rnd.matrix6();
    const KaMatrix6 want = referenceProduct(a, b);
    KaMatrix6 out;
    a.multiply(b, out);
    EXPECT_TRUE(nearM6(out, want, 1e-5)) << n;
    EXPECT_TRUE(nearM6(a * b, want, 1e-5)) << n;

    const KaVector6 v = rnd.vector6();
    KaVector6 av;
    a.multiply(v, av);
    for (int i = 0; i < 6; i++) {
      double s = 0.0;
      for (int k = 0; k < 6; k++) s += double(a.elementAt(i, k)) * v.elementAt(k);
      EXPECT_NEAR(s, av.elementAt(i), 1e-5);
      // The operator and the form with an output argument must agree exactly, unlike the
      // comparison with the reference.
      EXPECT_EQ(av.elementAt(i), (a * v).elementAt(i));
    }
  }
  // Not symmetric, so a transpose that turned each block but forgot to swap the two off-diagonal
  // ones would fail: the 5 at (0,5) has to arrive at (5,0).
  const KaMatrix6 m = counting();
  KaMatrix6 t;
  m.transpose(t);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) EXPECT_EQ(m.elementAt(j, i), t.elementAt(i, j));
  EXPECT_TRUE(nearM6(m.transpose(), t, 0));
}

TEST(KaMatrix6, ElementWiseArithmetic) {
  const KaMatrix6 m = counting();
  KaMatrix6 a = m + m;
  EXPECT_TRUE(nearM6(a, m * 2.0f, 0));
  a -= m;
  EXPECT_TRUE(nearM6(a, m, 0));
  a += m;
  a *= 0.5f;
  EXPECT_TRUE(nearM6(a, m, 0));
  EXPECT_TRUE(nearM6(-m + m, KaMatrix6(), 0));
  EXPECT_TRUE(nearM6(m - m, KaMatrix6(), 0));
  // The output is also the operand in all four calls: from m, a goes to 2m, back to m, to -m and
  // to m again.
  a.add(m, a);
  a.subtract(m, a);
  a.multiply(-1.0f, a);
  a.negate(a);
  EXPECT_TRUE(nearM6(a, m, 0));
}

TEST(KaMatrix6, InverseOfWellConditionedMatricesGivesTheIdentity) {
  katest::Random rnd(31);
  for (int n = 0; n < 300; n++) {
    const KaMatrix6 a = rnd.wellConditioned6();
    KaMatrix6 inv;
    a.inverse(inv);
    EXPECT_LT(katest::identityResidual6(a, inv), 1e-5) << n;
    EXPECT_LT(katest::identityResidual6(inv, a), 1e-5) << n;
  }
}

TEST(KaMatrix6, InverseNeedsNoInvertibleBlock) {
  // Every block of this matrix except the off-diagonal ones is singular; a
  // block-wise scheme without row exchanges fails on it.
  const KaMatrix3 p(0, 1, 0, 0, 0, 1, 1, 0, 0), zero;
  KaMatrix3 n = zero;
  n[0][0] = 1;
  // p is a permutation matrix, so p times its transpose is the identity. That makes the whole
  // matrix invertible although n has rank 1 and the last block is zero.
  const KaMatrix6 a(n, p, p.transpose(), zero);
  KaMatrix6 inv;
  a.inverse(inv);
  EXPECT_LT(katest::identityResidual6(a, inv), 1e-6);
  EXPECT_LT(katest::identityResidual6(a, ~a), 1e-6);

  const KaVector6 want(1, 2, 3, 4, 5, 6);
  KaVector6 x;
  // The right-hand side is built from the wanted solution, so solve has to recover it.
  a.solve(a * want, x);
  EXPECT_TRUE(near6(x, want, 1e-6));
}

TEST(KaMatrix6, InverseOfSingularMatrixIsNotFinite) {
  KaMatrix6 a = counting(), inv;  // rank 2
  a.inverse(inv);
  // A single infinite or NaN element is enough; the result does not have to be non-finite
  // throughout.
  bool finite = true;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) finite = finite && isfinite(inv.elementAt(i, j));
  EXPECT_FALSE(finite);
}

TEST(KaMatrix6, SpdInverseAndSolveOfRandomInertias) {
  katest::Random rnd(41);
  for (int n = 0; n < 300; n++) {
    const KaMatrix6 a = rnd.spd6();
    KaMatrix6 inv;
    a.inverseSPD(inv);
    EXPECT_LT(katest::identityResidual6(a, inv), 1e-4) << n;
    // The inverse must be symmetric to the last bit, not merely close. The ASSERT ends the test at
    // the first unequal pair instead of reporting up to 15 for each matrix.
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < i; j++) ASSERT_EQ(inv.elementAt(i, j), inv.elementAt(j, i)) << n;

    const KaVector6 want = rnd.vector6();
    KaVector6 x;
    a.solveSPD(a * want, x);
    EXPECT_TRUE(near6(x, want, 1e-4)) << n;
  }
}

TEST(KaMatrix6, SpdFormsReadOnlyTheLowerTriangle) {
  katest::Random rnd(43);
  const KaMatrix6 a = rnd.spd6();
  // The 1000s above the diagonal destroy the symmetry, so a single read from there would change
  // the results, which are compared with a tolerance of 0.
  KaMatrix6 scribbled = a;
  for (int i = 0; i < 6; i++)
    for (int j = i + 1; j < 6; j++) scribbled.elementAt(i, j) = 1000.0f;
  KaMatrix6 inv, inv2;
  a.inverseSPD(inv);
  scribbled.inverseSPD(inv2);
  EXPECT_TRUE(nearM6(inv2, inv, 0));
  const KaVector6 b(1, -1, 2, -2, 3, -3);
  KaVector6 x, x2;
  a.solveSPD(b, x);
  scribbled.solveSPD(b, x2);
  EXPECT_TRUE(near6(x2, x, 0));
}

TEST(KaMatrix6, SpdInverseOfDiagonalIsExact) {
  KaMatrix6 a;
  // Powers of two have exact reciprocals, so equality can be demanded. The root of 2 is not exact,
  // and an inverse that squared a rounded root could miss 0.5 in the last bit.
  const float d[6] = {1, 2, 4, 8, 0.5f, 0.25f};
  for (int i = 0; i < 6; i++) a.elementAt(i, i) = d[i];
  KaMatrix6 inv;
  a.inverseSPD(inv);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) EXPECT_EQ(i == j ? 1.0f / d[i] : 0.0f, inv.elementAt(i, j));
}

TEST(KaMatrix6, DisplayPrintsSixRowsUnderTheName) {
  KaMatrix6 m;
  for (int i = 0; i < 6; i++) m.elementAt(i, i) = 1;
  // These two values sit in the off-diagonal blocks, so mixed-up blocks would show in the text.
  // Two spaces separate the left blocks from the right ones in each row.
  m.elementAt(0, 5) = -2.5f;
  m.elementAt(4, 1) = 0.125f;
  EXPECT_EQ(
      "J =\n"
      "1.000000 0.000000 0.000000  0.000000 0.000000 -2.500000\n"
      "0.000000 1.000000 0.000000  0.000000 0.000000 0.000000\n"
      "0.000000 0.000000 1.000000  0.000000 0.000000 0.000000\n"
      "0.000000 0.000000 0.000000  1.000000 0.000000 0.000000\n"
      "0.000000 0.125000 0.000000  0.000000 1.000000 0.000000\n"
      "0.000000 0.000000 0.000000  0.000000 0.000000 1.000000\n",
      printed([&] { m.display("J"); }));
}

using KaMatrix6DeathTest = ::testing::Test;

// operator[] selects one of four blocks, so its limit is 4, while elementAt takes indices up to 5.
// The expected text is the checked condition itself and has to change together with it.
TEST(KaMatrix6DeathTest, IndexOutOfRangeStopsWithTheFailedExpression) {
  KaMatrix6 m;
  const KaMatrix6& cm = m;
  EXPECT_DEATH(m[4].zero(), "i>=0 && i<4");
  EXPECT_DEATH((void)cm[-1], "i>=0 && i<4");
  EXPECT_DEATH(m.elementAt(6, 0) = 1.0f, "i>=0 && i<6 && j>=0 && j<6");
  EXPECT_DEATH((void)cm.elementAt(0, -1), "i>=0 && i<6 && j>=0 && j<6");
}
