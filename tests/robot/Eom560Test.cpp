#include <gtest/gtest.h>

#include <math.h>

#include <random>

#include "robot/eom560.h"

namespace {

const double a2 = 0.4318, a3 = -0.0203, d3 = 0.1501, d4 = 0.4331;

KaVector6 vec6(const double* v) {
  return KaVector6((float)v[0], (float)v[1], (float)v[2], (float)v[3], (float)v[4], (float)v[5]);
}

// Random configurations and rates, the same on every run.
class Eom560Random : public ::testing::Test {
protected:
  std::mt19937 gen{560};
  std::uniform_real_distribution<double> angle{-M_PI, M_PI};
  std::uniform_real_distribution<double> rate{-2.0, 2.0};
  void randomQ(double* q) {
    for (int i = 0; i < 6; i++) q[i] = angle(gen);
  }
  void randomDq(double* dq) {
    for (int i = 0; i < 6; i++) dq[i] = rate(gen);
  }
  static const int kSamples = 200;
};

void frameAt(const double* q, KaMatrix3& R, KaVector3& P) {
  eomInit(vec6(q));
  eomGetWristFrame(R, P);
}

void jacobianAt(const double* q, KaMatrix6& J) {
  eomInit(vec6(q));
  eomGetJacobian(J);
}

}  // namespace

TEST(Eom560, ZeroConfigurationMatchesTheArmsGeometry) {
  const double zero[6] = {0, 0, 0, 0, 0, 0};
  KaMatrix3 R;
  KaVector3 P;
  KaMatrix6 J, M;
  KaVector6 G;
  eomInit(vec6(zero));
  eomGetWristFrame(R, P);
  eomGetJacobian(J);
  eomGetJSIM(M);
  eomGetGravity(G);

  EXPECT_NEAR(P[0], a2 + a3, 1e-6);
  EXPECT_NEAR(P[1], d3, 1e-6);
  EXPECT_NEAR(P[2], d4, 1e-6);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(R.elementAt(i, j), i == j ? 1.0 : 0.0, 1e-6) << i << "," << j;

  const double col[6][6] = {{-d3, a2 + a3, 0, 0, 0, 1}, {d4, 0, -(a2 + a3), 0, 1, 0}, {d4, 0, -a3, 0, 1, 0},
                            {0, 0, 0, 0, 0, 1},         {0, 0, 0, 0, 1, 0},           {0, 0, 0, 0, 0, 1}};
  for (int c = 0; c < 6; c++)
    for (int r = 0; r < 6; r++)
      EXPECT_NEAR(J.elementAt(r, c), col[c][r], 1e-6) << "J(" << r << "," << c << ")";

  EXPECT_NEAR(M.elementAt(0, 0), 2.57 + 1.38 + 2 * (-0.011), 1e-5);
  EXPECT_NEAR(M.elementAt(1, 1), 6.793 + 2 * (-0.011 + 0.00125), 1e-5);
  EXPECT_NEAR(M.elementAt(2, 2), 1.16 + 2 * 0.00125, 1e-5);
  EXPECT_NEAR(M.elementAt(3, 3), 0.20164, 1e-6);

  const double g[6] = {0, -42.48732582 + 0.24892875, 0.24892875, 0, 0, 0};
  for (int i = 0; i < 6; i++) EXPECT_NEAR(G.elementAt(i), g[i], 1e-5) << i;
}

TEST_F(Eom560Random, WristRotationIsProperOrthonormal) {
  for (int n = 0; n < kSamples; n++) {
    double q[6];
    randomQ(q);
    KaMatrix3 R;
    KaVector3 P;
    frameAt(q, R, P);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        double dot = 0;
        for (int k = 0; k < 3; k++) dot += R.elementAt(k, i) * R.elementAt(k, j);
        ASSERT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5) << "columns " << i << "," << j << " sample " << n;
      }
    const double det =
        R.elementAt(0, 0) * (R.elementAt(1, 1) * R.elementAt(2, 2) - R.elementAt(1, 2) * R.elementAt(2, 1)) -
        R.elementAt(0, 1) * (R.elementAt(1, 0) * R.elementAt(2, 2) - R.elementAt(1, 2) * R.elementAt(2, 0)) +
        R.elementAt(0, 2) * (R.elementAt(1, 0) * R.elementAt(2, 1) - R.elementAt(1, 1) * R.elementAt(2, 0));
    ASSERT_NEAR(det, 1.0, 1e-5) << "sample " << n;
  }
}

// Rows 0-2 of column k are dP/dq_k; rows 3-5 are the axis w_k with
// dR/dq_k = [w_k]x R.
TEST_F(Eom560Random, JacobianIsTheDerivativeOfTheWristFrame) {
  const double h = 1e-3;
  for (int n = 0; n < kSamples; n++) {
    double q[6];
    randomQ(q);
    KaMatrix6 J;
    jacobianAt(q, J);
    KaMatrix3 R, Rp, Rm;
    KaVector3 P, Pp, Pm;
    frameAt(q, R, P);
    for (int k = 0; k < 6; k++) {
      double qp[6], qm[6];
      for (int i = 0; i < 6; i++) qp[i] = qm[i] = q[i];
      qp[k] += h;
      qm[k] -= h;
      frameAt(qp, Rp, Pp);
      frameAt(qm, Rm, Pm);
      for (int r = 0; r < 3; r++)
        ASSERT_NEAR(J.elementAt(r, k), (Pp[r] - Pm[r]) / (2 * h), 2e-4)
            << "row " << r << " col " << k << " sample " << n;
      // S = dR/dq * R^T, skew-symmetric with the axis in (S21, S02, S10).
      double S[3][3];
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
          S[i][j] = 0;
          for (int m = 0; m < 3; m++)
            S[i][j] += (Rp.elementAt(i, m) - Rm.elementAt(i, m)) / (2 * h) * R.elementAt(j, m);
        }
      ASSERT_NEAR(J.elementAt(3, k), S[2][1], 3e-4) << "col " << k << " sample " << n;
      ASSERT_NEAR(J.elementAt(4, k), S[0][2], 3e-4) << "col " << k << " sample " << n;
      ASSERT_NEAR(J.elementAt(5, k), S[1][0], 3e-4) << "col " << k << " sample " << n;
      ASSERT_NEAR(S[1][2], -S[2][1], 3e-4);
    }
  }
}

TEST_F(Eom560Random, JacobianDotIsTheCentralDifferenceOfTheJacobian) {
  const double h = 1e-3;
  for (int n = 0; n < kSamples; n++) {
    double q[6], dq[6], qp[6], qm[6];
    randomQ(q);
    randomDq(dq);
    for (int i = 0; i < 6; i++) {
      qp[i] = q[i] + h * dq[i];
      qm[i] = q[i] - h * dq[i];
    }
    KaMatrix6 Jdot, Jp, Jm;
    eomInit(vec6(q));
    eomGetJacobianDot(Jdot, vec6(dq));
    jacobianAt(qp, Jp);
    jacobianAt(qm, Jm);
    for (int r = 0; r < 6; r++)
      for (int c = 0; c < 6; c++)
        ASSERT_NEAR(Jdot.elementAt(r, c), (Jp.elementAt(r, c) - Jm.elementAt(r, c)) / (2 * h), 1e-3)
            << "Jdot(" << r << "," << c << ") sample " << n;
  }
}

TEST_F(Eom560Random, JacobianDotVanishesAtRest) {
  const double zero[6] = {0, 0, 0, 0, 0, 0};
  double q[6];
  randomQ(q);
  KaMatrix6 Jdot;
  for (int r = 0; r < 6; r++)
    for (int c = 0; c < 6; c++) Jdot.elementAt(r, c) = 99.0f;
  eomInit(vec6(q));
  eomGetJacobianDot(Jdot, vec6(zero));
  for (int r = 0; r < 6; r++)
    for (int c = 0; c < 6; c++) EXPECT_EQ(Jdot.elementAt(r, c), 0.0f) << r << "," << c;
}

TEST_F(Eom560Random, InertiaMatrixIsSymmetricPositiveDefiniteWithConstantWristTerms) {
  for (int n = 0; n < kSamples; n++) {
    double q[6];
    randomQ(q);
    KaMatrix6 M;
    eomInit(vec6(q));
    eomGetJSIM(M);
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) ASSERT_EQ(M.elementAt(i, j), M.elementAt(j, i)) << i << "," << j;
    ASSERT_EQ(M.elementAt(4, 4), 0.179642f);
    ASSERT_EQ(M.elementAt(5, 5), 0.1934f);
    // Cholesky in double: every pivot positive.
    double L[6][6] = {};
    for (int j = 0; j < 6; j++) {
      double d = M.elementAt(j, j);
      for (int k = 0; k < j; k++) d -= L[j][k] * L[j][k];
      ASSERT_GT(d, 0.0) << "pivot " << j << " sample " << n;
      L[j][j] = sqrt(d);
      for (int i = j + 1; i < 6; i++) {
        double s = M.elementAt(i, j);
        for (int k = 0; k < j; k++) s -= L[i][k] * L[j][k];
        L[i][j] = s / L[j][j];
      }
    }
  }
}

// G = dV/dq for one potential V, so its Jacobian is symmetric; a wrong
// coefficient or sign in one element breaks the symmetry.
TEST_F(Eom560Random, GravityIsTheGradientOfOnePotential) {
  const double h = 5e-3;
  for (int n = 0; n < kSamples; n++) {
    double q[6];
    randomQ(q);
    double dG[6][6];
    for (int j = 0; j < 6; j++) {
      double qp[6], qm[6];
      for (int i = 0; i < 6; i++) qp[i] = qm[i] = q[i];
      qp[j] += h;
      qm[j] -= h;
      KaVector6 Gp, Gm;
      eomInit(vec6(qp));
      eomGetGravity(Gp);
      eomInit(vec6(qm));
      eomGetGravity(Gm);
      for (int i = 0; i < 6; i++) dG[i][j] = (Gp.elementAt(i) - Gm.elementAt(i)) / (2 * h);
    }
    for (int i = 0; i < 6; i++)
      for (int j = i + 1; j < 6; j++)
        ASSERT_NEAR(dG[i][j], dG[j][i], 2e-3) << i << "," << j << " sample " << n;

    KaVector6 G;
    eomInit(vec6(q));
    eomGetGravity(G);
    ASSERT_EQ(G.elementAt(0), 0.0f);
    ASSERT_EQ(G.elementAt(5), 0.0f);
    // G(1) - G(2) is the upper arm's share alone.
    ASSERT_NEAR(G.elementAt(1) - G.elementAt(2), -42.48732582 * cos(q[1]) + 1.024164 * sin(q[1]), 1e-4);
  }
}

TEST_F(Eom560Random, TaskSpaceInertiaWithIdentityJacobianIsTheJointSpaceInertia) {
  KaMatrix6 I;
  I.zero();
  for (int i = 0; i < 6; i++) I.elementAt(i, i) = 1.0f;
  for (int n = 0; n < 20; n++) {
    double q[6];
    randomQ(q);
    KaMatrix6 M, Lambda;
    eomInit(vec6(q));
    eomGetJSIM(M);
    eomGetOSIM(I, M, Lambda);
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++)
        ASSERT_NEAR(Lambda.elementAt(i, j), M.elementAt(i, j), 1e-4) << i << "," << j;
  }
}

TEST_F(Eom560Random, ResultsDescribeTheLastInitialisedConfiguration) {
  double q[6];
  randomQ(q);
  KaVector6 qv = vec6(q);
  eomInit(qv);
  KaMatrix6 J1, J2;
  eomGetJacobian(J1);
  qv.elementAt(1) += 0.5f;  // the caller's vector changes, the cache does not
  eomGetJacobian(J2);
  for (int r = 0; r < 6; r++)
    for (int c = 0; c < 6; c++) EXPECT_EQ(J1.elementAt(r, c), J2.elementAt(r, c));
}
