#include <gtest/gtest.h>

#include <math.h>

#include <limits>
#include <random>
#include <string>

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

namespace {

// Joint ranges of the arm in eom560's angles (degrees).
const double kLowDeg[6] = {-160, -225, -45, -110, -100, -266};
const double kHighDeg[6] = {160, 45, 225, 170, 100, 266};

// Largest difference of two frames: positions (m) and rotation elements.
double frameError(const KaMatrix3& R1, const KaVector3& P1, const KaMatrix3& R2, const KaVector3& P2) {
  double e = 0;
  for (int i = 0; i < 3; i++) {
    e = fmax(e, fabs(P1[i] - P2[i]));
    for (int j = 0; j < 3; j++) e = fmax(e, fabs(R1.elementAt(i, j) - R2.elementAt(i, j)));
  }
  return e;
}

// How far a solution's own frame is from the frame R, P it solves.
double solutionError(const KaMatrix3& R, const KaVector3& P, const KaVector6& s) {
  double qs[6];
  for (int i = 0; i < 6; i++) qs[i] = s.elementAt(i);
  KaMatrix3 Rs;
  KaVector3 Ps;
  frameAt(qs, Rs, Ps);
  return frameError(R, P, Rs, Ps);
}

// Largest difference of two joint vectors, modulo 2 pi.
double angleError(const double* q, const KaVector6& s) {
  double e = 0;
  for (int i = 0; i < 6; i++) e = fmax(e, fabs(remainder(q[i] - s.elementAt(i), 2 * M_PI)));
  return e;
}

}  // namespace

// Thousands of poses within the joint ranges: every solution gives the frame
// back, and the pose the frame came from is one of them.
TEST_F(Eom560Random, InverseKinematicsRoundTripsRandomPoses) {
  double worstFrame = 0, worstAngle = 0;
  int counts[9] = {0};
  for (int n = 0; n < 5000; n++) {
    double q[6];
    for (int i = 0; i < 6; i++)
      q[i] = (kLowDeg[i] + (kHighDeg[i] - kLowDeg[i]) * std::uniform_real_distribution<double>(0, 1)(gen)) *
             M_PI / 180;
    KaMatrix3 R;
    KaVector3 P;
    frameAt(q, R, P);
    KaVector6 sol[8];
    const int count = eomInverseKinematics(R, P, sol);
    ASSERT_GE(count, 1) << "sample " << n;
    ASSERT_LE(count, 8);
    counts[count]++;
    double nearest = 1e9;
    for (int k = 0; k < count; k++) {
      const double e = solutionError(R, P, sol[k]);
      worstFrame = fmax(worstFrame, e);
      ASSERT_LT(e, 1e-4) << "solution " << k << " of sample " << n;
      nearest = fmin(nearest, angleError(q, sol[k]));
    }
    worstAngle = fmax(worstAngle, nearest);
    ASSERT_LT(nearest, 2e-3) << "the pose of sample " << n << " is not among its " << count << " solutions";
  }
  printf(
      "worst frame error %.2e, worst distance of the pose from its solution %.2e rad; 8 solutions for %d "
      "of 5000\n",
      worstFrame, worstAngle, counts[8]);
}

TEST_F(Eom560Random, InverseKinematicsLeavesTheCacheAlone) {
  double q[6];
  randomQ(q);
  eomInit(vec6(q));
  KaMatrix6 J1, J2;
  eomGetJacobian(J1);
  KaMatrix3 R;
  R.elementAt(0, 0) = R.elementAt(1, 1) = R.elementAt(2, 2) = 1.0f;
  KaVector6 sol[8];
  EXPECT_GT(eomInverseKinematics(R, KaVector3(0.5f, 0.2f, 0.3f), sol), 0);
  eomGetJacobian(J2);
  for (int r = 0; r < 6; r++)
    for (int c = 0; c < 6; c++) EXPECT_EQ(J1.elementAt(r, c), J2.elementAt(r, c));
}

// At a singularity the solutions that meet there are one, and every solution
// given is finite and gives the frame back.
struct SingularPose {
  const char* name;
  double q[6];
};

class InverseKinematicsSingular : public ::testing::TestWithParam<SingularPose> {};

TEST_P(InverseKinematicsSingular, SolutionsStayFiniteAndGiveTheFrameBack) {
  const SingularPose& p = GetParam();
  KaMatrix3 R;
  KaVector3 P;
  frameAt(p.q, R, P);
  KaVector6 sol[8];
  const int count = eomInverseKinematics(R, P, sol);
  ASSERT_GE(count, 1);
  double nearest = 1e9;
  for (int k = 0; k < count; k++) {
    for (int i = 0; i < 6; i++) ASSERT_TRUE(isfinite(sol[k].elementAt(i))) << "solution " << k;
    EXPECT_LT(solutionError(R, P, sol[k]), 2e-4) << "solution " << k;
    nearest = fmin(nearest, angleError(p.q, sol[k]));
  }
  // The wrist's own pose is lost where only q4 + q6 counts.
  if (fabs(sin(p.q[4])) > 1e-3) {
    EXPECT_LT(nearest, 2e-2);
  }
}

// The elbow is straight where d4 s3 + a3 c3 = +-sqrt(d4^2 + a3^2); the
// wrist centre is over the shoulder's cylinder (reach 0) where a2 c2 + d4 S23
// + a3 C23 = 0.
const double kElbow = M_PI / 2 - atan2(a3, d4);
const double kShoulderQ3 = 1.2;
INSTANTIATE_TEST_SUITE_P(
    Poses, InverseKinematicsSingular,
    ::testing::Values(SingularPose{"WristStraight", {0.3, -0.8, 1.1, 0.7, 0.0, -0.4}},
                      SingularPose{"WristFolded", {0.3, -0.8, 1.1, 0.0, M_PI, 0.2}},
                      SingularPose{"WristNearlyStraight", {0.3, -0.8, 1.1, 0.7, 1e-5, -0.4}},
                      SingularPose{"ElbowStraight", {0.2, -0.5, kElbow, 0.3, 0.6, 0.1}},
                      SingularPose{"ElbowNearlyStraight", {0.2, -0.5, kElbow - 1e-4, 0.3, 0.6, 0.1}},
                      SingularPose{"AtZero", {0, 0, 0, 0, 0, 0}},
                      // reach = 0: tan(q2) solves a2 c2 + d4 S23 + a3 C23 = 0 for q3.
                      SingularPose{"WristCentreOverTheShoulder",
                                   {0.5,
                                    atan2(a2 + d4 * sin(kShoulderQ3) + a3 * cos(kShoulderQ3),
                                          -(d4* cos(kShoulderQ3) - a3 * sin(kShoulderQ3))),
                                    kShoulderQ3, 0.4, 0.5, 0.6}}),
    [](const ::testing::TestParamInfo<SingularPose>& info) { return std::string(info.param.name); });

// Poses within 1e-5 rad of a singularity, where the float position of the
// wrist frame may put the wrist centre a rounding's width past the
// singular surface: every pose still has its solutions, each giving the
// frame back to float accuracy, and the pose is one of them to within what
// the singularity leaves defined. The shoulder: the wrist centre over the
// cylinder of joint 1's axis (reach 0, as in WristCentreOverTheShoulder);
// the elbow: straight.
TEST_F(Eom560Random, InverseKinematicsSolvesEveryPoseNextToASingularity) {
  std::uniform_real_distribution<double> near(-1e-5, 1e-5), unit(0, 1);
  const struct {
    const char* what;
    int shoulder;    // 1: reach 0 through q2; 0: the elbow straight through q3
    double nearest;  // how far the pose may be from its nearest solution, rad
  } singularities[] = {{"shoulder", 1, 2e-3}, {"elbow", 0, 2e-2}};
  for (const auto& c : singularities) {
    int solved = 0;
    double worstFrame = 0;
    for (int n = 0; n < 200; n++) {
      double q[6];
      for (int i = 0; i < 6; i++) q[i] = (kLowDeg[i] + (kHighDeg[i] - kLowDeg[i]) * unit(gen)) * M_PI / 180;
      if (c.shoulder) {
        q[2] = 0.3 + 1.8 * unit(gen);
        q[1] = atan2(a2 + d4 * sin(q[2]) + a3 * cos(q[2]), -(d4 * cos(q[2]) - a3 * sin(q[2]))) + near(gen);
      } else {
        q[2] = kElbow + near(gen);
      }
      q[4] = (unit(gen) < 0.5 ? 1 : -1) * (0.2 + 1.3 * unit(gen));  // the wrist bent: its pose defined
      KaMatrix3 R;
      KaVector3 P;
      frameAt(q, R, P);
      KaVector6 sol[8];
      const int count = eomInverseKinematics(R, P, sol);
      if (count == 0) continue;
      solved++;
      double nearest = 1e9;
      for (int k = 0; k < count; k++) {
        const double e = solutionError(R, P, sol[k]);
        worstFrame = fmax(worstFrame, e);
        EXPECT_LT(e, 1e-4) << c.what << ": solution " << k << " of pose " << n;
        nearest = fmin(nearest, angleError(q, sol[k]));
      }
      EXPECT_LT(nearest, c.nearest) << c.what << ": pose " << n << " is not among its " << count
                                    << " solutions";
    }
    EXPECT_EQ(solved, 200) << c.what << ": poses without a solution";
    printf("%s: %d of 200 solved, worst frame error %.2e\n", c.what, solved, worstFrame);
  }
}

TEST(Eom560InverseKinematics, UnreachableTargetsHaveNoSolution) {
  KaMatrix3 R;
  R.elementAt(0, 0) = R.elementAt(1, 1) = R.elementAt(2, 2) = 1.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const KaVector3 targets[] = {KaVector3(2.0f, 0, 0),  // beyond the arm's reach
                               KaVector3(0, 0, 0.3f),  // on joint 1's axis, inside the shoulder offset
                               KaVector3(0.05f, 0.05f, 0.1f),  // inside the cylinder of radius d3
                               KaVector3(0.3f, 0.3f, 1.0f),    // above the reach
                               // 10 um past a singular surface: far more than rounding
                               KaVector3(0, (float)(d3 - 1e-5), 0.3f),
                               KaVector3((float)(a2 + sqrt(d4 * d4 + a3 * a3) + 1e-5), (float)d3, 0),
                               KaVector3(nan, 0.1f, 0.1f),
                               KaVector3(0.3f, 0.1f, std::numeric_limits<float>::infinity())};
  for (const KaVector3& p : targets) {
    KaVector6 sol[8];
    EXPECT_EQ(eomInverseKinematics(R, p, sol), 0) << p[0] << " " << p[1] << " " << p[2];
  }
}
