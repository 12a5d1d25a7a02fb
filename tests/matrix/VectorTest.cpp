/*
 * Checks the three- and six-element vectors: arithmetic in its returning, output-argument and
 * compound forms, products that yield matrices, index checks and printed text. Operands are mostly
 * small integers that floats hold exactly, so a tolerance of 0 catches even a last-bit difference.
 * A six-element vector is two three-element halves, and its tests make sure that flat indices,
 * halves and 6x6 blocks line up. The display tests depend on the state of the standard streams,
 * which one test changes and puts back, and another changes in a child process.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "MatrixTestSupport.h"
#include "matrix/KaMatrix3.h"
#include "matrix/KaMatrix6.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"

using katest::near3;
using katest::printed;

TEST(KaVector3, DefaultIsZeroAndValuesOverwrite) {
  KaVector3 v;
  EXPECT_EQ(0.0f, v[0]);
  EXPECT_EQ(0.0f, v[1]);
  EXPECT_EQ(0.0f, v[2]);
  v.values(1, 2, 3);
  v.elementAt(1) = 7;
  EXPECT_TRUE(near3(v, KaVector3(1, 7, 3), 0));
}

TEST(KaVector3, ComponentWiseProductIsNotTheDotProduct) {
  const KaVector3 a(1, 2, 3), b(4, 5, 6);
  EXPECT_TRUE(near3(a * b, KaVector3(4, 10, 18), 0));
  EXPECT_EQ(32.0f, a.dot(b));
}

TEST(KaVector3, ArithmeticFormsAgreeAndMayWriteIntoAnOperand) {
  const KaVector3 a(1, 2, 3), b(4, -5, 6);
  KaVector3 out;
  a.add(b, out);
  EXPECT_TRUE(near3(out, a + b, 0));
  EXPECT_TRUE(near3(out, KaVector3(5, -3, 9), 0));
  a.subtract(b, out);
  EXPECT_TRUE(near3(out, KaVector3(-3, 7, -3), 0));
  EXPECT_TRUE(near3(a - b, out, 0));
  a.multiply(2.0f, out);
  EXPECT_TRUE(near3(out, KaVector3(2, 4, 6), 0));
  EXPECT_TRUE(near3(-a, KaVector3(-1, -2, -3), 0));

  KaVector3 c = a;
  // From here on c is both operand and result. It goes from (5, -3, 9) back to (1, 2, 3) and then
  // to the element-wise product (4, -10, 18), so a wrong step carries on into the later checks.
  c.add(b, c);
  EXPECT_TRUE(near3(c, KaVector3(5, -3, 9), 0));
  c.subtract(b, c);
  c.multiply(b, c);
  EXPECT_TRUE(near3(c, KaVector3(4, -10, 18), 0));
  c.negate(c);
  EXPECT_TRUE(near3(c, KaVector3(-4, 10, -18), 0));
  c.multiply(0.5f, c);
  EXPECT_TRUE(near3(c, KaVector3(-2, 5, -9), 0));

  KaVector3 d = a;
  // The address check makes sure that += returns the object itself and not a copy.
  EXPECT_EQ(&d, &(d += b));
  EXPECT_TRUE(near3(d, KaVector3(5, -3, 9), 0));
  d -= b;
  d *= 3.0f;
  EXPECT_TRUE(near3(d, KaVector3(3, 6, 9), 0));
}

TEST(KaVector3, CrossProductAndItsMatrixAgree) {
  EXPECT_TRUE(near3(KaVector3(1, 0, 0).cross(KaVector3(0, 1, 0)), KaVector3(0, 0, 1), 0));

  const KaVector3 a(1, 2, 3), w(4, 5, 6);
  KaMatrix3 s;
  for (int i = 0; i < 9; i++) s[i / 3][i % 3] = 99.0f;  // every element must be written
  a.cross(s);
  // Row by row, this is the matrix whose product with w equals a x w. The first row gives 0*4 -
  // 3*5 + 2*6 = -3, the first component of the cross product below.
  const KaMatrix3 want(0, -3, 2, 3, 0, -1, -2, 1, 0);
  EXPECT_TRUE(katest::nearM3(s, want, 0));
  EXPECT_TRUE(katest::nearM3(a.cross(), want, 0));
  EXPECT_TRUE(near3(s * w, KaVector3(-3, 6, -3), 0));
  EXPECT_TRUE(near3(a.cross(w), KaVector3(-3, 6, -3), 0));
  KaVector3 out;
  a.cross(w, out);
  EXPECT_TRUE(near3(out, KaVector3(-3, 6, -3), 0));
}

TEST(KaVector3, OuterProductWritesEveryElement) {
  KaMatrix3 m(9, 9, 9, 9, 9, 9, 9, 9, 9);
  KaVector3(1, 2, 3).multiplyTransposed(KaVector3(4, 5, 6), m);
  // Element (i, j) is the left component i times the right component j, so the second row is 2*(4,
  // 5, 6) = (8, 10, 12). The nines that m starts with would expose an element left unwritten.
  const KaMatrix3 want(4, 5, 6, 8, 10, 12, 12, 15, 18);
  EXPECT_TRUE(katest::nearM3(m, want, 0));
  EXPECT_TRUE(katest::nearM3(KaVector3(1, 2, 3).multiplyTransposed(KaVector3(4, 5, 6)), want, 0));
}

TEST(KaVector3, NormalizeScalesByOneReciprocal) {
  KaVector3 v(3, 0, 4);
  EXPECT_EQ(5.0f, v.magnitude());
  v.normalize();
  EXPECT_TRUE(near3(v, KaVector3(0.6f, 0, 0.8f), 1e-7));

  // One rounded factor 1/m, not a division per component: for (2, 3, 6),
  // m = 7 and 3 * (1/7) differs from 3 / 7 in the last bit.
  const float f = 1.0f / 7.0f;
  KaVector3 u(2, 3, 6);
  u.normalize();
  // Guards the example itself: if both ways of scaling gave the same float, the exact comparisons
  // below could not tell them apart.
  EXPECT_NE(3.0f / 7.0f, 3.0f * f);
  EXPECT_EQ(2.0f * f, u[0]);
  EXPECT_EQ(3.0f * f, u[1]);
  EXPECT_EQ(6.0f * f, u[2]);
}

TEST(KaVector3, NormalizeOfZeroLeavesNonFiniteComponents) {
  KaVector3 v;
  // The reciprocal of a zero length is infinite, and zero times infinity is NaN, so all three
  // components are lost. Callers need their own check for a zero vector.
  v.normalize();
  EXPECT_FALSE(isfinite(v[0]));
  EXPECT_FALSE(isfinite(v[1]));
  EXPECT_FALSE(isfinite(v[2]));
}

TEST(KaVector3, DisplayPrintsNameLineAndTripleWithoutLineEnd) {
  KaVector3 v(1, 2.5f, -3);
  EXPECT_EQ("v\n(1, 2.5, -3)", printed([&] { v.display("v"); }));
  EXPECT_EQ("(1, 2.5, -3)", printed([&] { v.display(nullptr); }));
  EXPECT_EQ("(0.333333, 1e+07, -1.25e-05)",
            printed([] { KaVector3(1.0f / 3.0f, 1e7f, -1.25e-5f).display(nullptr); }));
}

TEST(KaVector3, DisplayUsesDefaultFormattingAndLeavesTheStreamAsFound) {
  // The stream is put into a state that would print 1.00 and 2.50. The triple must ignore it,
  // while the 1.0 written afterwards must still come out as 1.00, which shows that display
  // restored the settings.
  std::cout << std::fixed;
  std::cout.precision(2);
  const std::string out = printed([] {
    KaVector3(1, 2.5f, -3).display(nullptr);
    std::cout << 1.0;
  });
  // The defaults return before the check, so later tests find a normal stream even when this one
  // fails.
  std::cout.unsetf(std::ios_base::floatfield);
  std::cout.precision(6);
  EXPECT_EQ("(1, 2.5, -3)1.00", out);
}

TEST(KaVector6, DefaultIsZeroAndElementsMapOntoHalves) {
  KaVector6 v;
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, v.elementAt(i));
  v = KaVector6(0, 1, 2, 3, 4, 5);
  // Comparing addresses shows that both forms reach the same storage. Flat index 4 is half 1,
  // component 1, since 4 = 3*1 + 1.
  EXPECT_EQ(&v[1][1], &v.elementAt(4));
  EXPECT_EQ(&v[0][2], &v.elem(2));
  EXPECT_EQ(4.0f, v[1][1]);
  const KaVector6 w(KaVector3(1, 2, 3), KaVector3(4, 5, 6));
  EXPECT_EQ(6.0f, w.elementAt(5));
  v.zero();
  EXPECT_EQ(0.0f, v.elementAt(3));
}

TEST(KaVector6, DotMagnitudeAndElementWiseProduct) {
  const KaVector6 v(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(91.0f, v.dot(v));
  EXPECT_FLOAT_EQ(sqrtf(91.0f), v.magnitude());
  EXPECT_TRUE(katest::near6(v * v, KaVector6(1, 4, 9, 16, 25, 36), 0));
  KaVector6 out;
  v.multiply(v, out);
  EXPECT_TRUE(katest::near6(out, KaVector6(1, 4, 9, 16, 25, 36), 0));
}

TEST(KaVector6, ArithmeticWorksHalfByHalf) {
  const KaVector6 a(1, 2, 3, 4, 5, 6), b(6, 5, 4, 3, 2, 1);
  EXPECT_TRUE(katest::near6(a + b, KaVector6(7, 7, 7, 7, 7, 7), 0));
  EXPECT_TRUE(katest::near6(a - b, KaVector6(-5, -3, -1, 1, 3, 5), 0));
  EXPECT_TRUE(katest::near6(-a, KaVector6(-1, -2, -3, -4, -5, -6), 0));
  EXPECT_TRUE(katest::near6(a * 2.0f, KaVector6(2, 4, 6, 8, 10, 12), 0));
  // Adding b and removing a leaves b, doubled to 2b. The two calls after the first check then give
  // 2b + a - b = a + b, with c as operand and result.
  KaVector6 c = a;
  c += b;
  c -= a;
  c *= 2.0f;
  EXPECT_TRUE(katest::near6(c, b * 2.0f, 0));
  c.add(a, c);
  c.subtract(b, c);
  EXPECT_TRUE(katest::near6(c, a + b, 0));
}

TEST(KaVector6, OuterProductIsBuiltBlockByBlock) {
  // The nonzero elements sit in rows 0 and 5 and columns 1 and 3, which puts one in each of the
  // four 3x3 blocks. A swapped or transposed block would move at least one of them.
  const KaMatrix6 m = KaVector6(1, 0, 0, 0, 0, 1).multiplyTransposed(KaVector6(0, 2, 0, 3, 0, 0));
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) {
      float want = 0.0f;
      if ((i == 0 || i == 5) && j == 1) want = 2.0f;
      if ((i == 0 || i == 5) && j == 3) want = 3.0f;
      EXPECT_EQ(want, m.elementAt(i, j)) << i << ", " << j;
    }
}

TEST(KaVector6, DisplayMixesPrintfAndStreamOutputInOrder) {
  KaVector6 v(1, 2, 3, 4, 5, 6);
  EXPECT_EQ("v =\n((1, 2, 3)(4, 5, 6))\n", printed([&] { v.display("v"); }));
  EXPECT_EQ("((1, 2, 3)(4, 5, 6))\n", printed([&] { v.display(nullptr); }));
}

using KaVectorDeathTest = ::testing::Test;

// A program may unhook the C++ streams from stdio; the printf and stream
// parts of display must still come out in order. Checked in a child process
// so that this process's streams stay as they are.
TEST(KaVectorDeathTest, DisplayKeepsOrderWhenStreamsAreNotSynchronisedWithStdio) {
  // The child points descriptor 1 at a temporary file, so printf and stream output land in the
  // same place in the order they were written. Both buffers are flushed before the file is read
  // back, and the exit code carries the verdict to the parent. _exit leaves without running exit
  // handlers or flushing again.
  EXPECT_EXIT(
      {
        char path[] = "/tmp/ka_display_XXXXXX";
        const int fd = mkstemp(path);
        fflush(stdout);
        dup2(fd, 1);
        std::ios::sync_with_stdio(false);
        printf("<");
        KaVector6(1, 2, 3, 4, 5, 6).display("v");
        printf(">");
        fflush(stdout);
        std::cout.flush();
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        unlink(path);
        _exit(text.str() == "<v =\n((1, 2, 3)(4, 5, 6))\n>" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(KaVectorDeathTest, IndexOutOfRangeStopsWithTheFailedExpression) {
  KaVector3 v;
  // The const reference selects the const overload of the index operator, which needs its own
  // range check.
  const KaVector3& cv = v;
  EXPECT_DEATH(v[3] = 1.0f, "i>=0 && i<3");
  EXPECT_DEATH((void)cv[-1], "i>=0 && i<3");
  EXPECT_DEATH(v.elementAt(3) = 1.0f, "i>=0 && i<3");

  KaVector6 w;
  const KaVector6& cw = w;
  EXPECT_DEATH(w.elementAt(6) = 1.0f, "i>=0 && i<6");
  EXPECT_DEATH((void)cw.elementAt(-1), "i>=0 && i<6");
  EXPECT_DEATH(w.elem(6) = 1.0f, "i>=0 && i<6");
  // The index operator of a six-element vector picks a half, so its limit is 2, while elementAt
  // and elem count single elements up to 6.
  EXPECT_DEATH(w[2][0] = 1.0f, "i>=0 && i<2");
  EXPECT_DEATH((void)cw[-1], "i>=0 && i<2");
}
