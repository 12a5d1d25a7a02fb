// The trajectory library: synchronised joint moves, the choice of an
// inverse-kinematics solution, straight lines of the wrist centre.
#include <gtest/gtest.h>

#include <math.h>

#include <limits>
#include <string>

#include "robot/eom560.h"
#include "support/AllocationCounter.h"
#include "trajectory/KaCartesianLine.h"
#include "trajectory/KaJointLimits.h"
#include "trajectory/KaJointMove.h"
#include "trajectory/KaSolutionChoice.h"

namespace {

const KaJointLimits kLimits = KaJointLimits::puma560();
// A pose away from every singularity, the elbow and the wrist bent.
const KaVector6 kPose(0.3f, -0.5f, 0.6f, 0.4f, 0.9f, -0.3f);

void wristFrame(const KaVector6& q, KaMatrix3& R, KaVector3& P) {
  eomInit(q);
  eomGetWristFrame(R, P);
}

}  // namespace

// Every joint starts and arrives together, at rest, within its speed and
// acceleration limits, and one of them reaches a limit (the move is as short
// as allowed).
TEST(JointMove, SynchronisedQuinticWithinTheLimits) {
  KaJointMove move;
  const KaVector6 to(-0.2f, -1.5f, 2.4f, 1.4f, -0.5f, 2.0f);
  ASSERT_EQ(move.plan(kPose, to, kLimits), 1);
  const float T = move.duration();
  EXPECT_FLOAT_EQ(T, move.minimumDuration());
  double peakV[6] = {0}, peakA[6] = {0};
  KaVector6 q, dq, ddq, qPrev, dqPrev;
  const double dt = 1e-3;
  move.evaluate(0.0f, qPrev, dqPrev, ddq);
  for (int n = 1; n * dt <= T + 0.1; n++) {
    move.evaluate((float)(n * dt), q, dq, ddq);
    for (int i = 0; i < 6; i++) {
      peakV[i] = fmax(peakV[i], fabs(dq.elementAt(i)));
      peakA[i] = fmax(peakA[i], fabs(ddq.elementAt(i)));
      // The rates are the derivatives of the angles.
      ASSERT_NEAR((q.elementAt(i) - qPrev.elementAt(i)) / dt, 0.5 * (dq.elementAt(i) + dqPrev.elementAt(i)),
                  2e-3);
      // Synchronised: every joint has come the same share of its way.
      const double D = to.elementAt(i) - kPose.elementAt(i);
      const double share = (q.elementAt(i) - kPose.elementAt(i)) / D;
      const double share0 = (q.elementAt(0) - kPose.elementAt(0)) / (to.elementAt(0) - kPose.elementAt(0));
      ASSERT_NEAR(share, share0, 1e-5) << "joint " << i + 1 << " at " << n * dt;
    }
    qPrev = q;
    dqPrev = dq;
  }
  int atLimit = 0;
  for (int i = 0; i < 6; i++) {
    EXPECT_LE(peakV[i], kLimits.velocity[i] * 1.0001) << i;
    EXPECT_LE(peakA[i], kLimits.acceleration[i] * 1.0001) << i;
    atLimit |= peakV[i] > 0.99 * kLimits.velocity[i] || peakA[i] > 0.99 * kLimits.acceleration[i];
  }
  EXPECT_TRUE(atLimit);
  // Before the start the start pose; after the end the target, at rest.
  move.evaluate(-1.0f, q, dq, ddq);
  for (int i = 0; i < 6; i++) EXPECT_EQ(q.elementAt(i), kPose.elementAt(i));
  move.evaluate(T + 1.0f, q, dq, ddq);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(q.elementAt(i), to.elementAt(i));
    EXPECT_EQ(dq.elementAt(i), 0.0f);
    EXPECT_EQ(ddq.elementAt(i), 0.0f);
  }
}

TEST(JointMove, TakesALongerDurationAndRefusesWhatItCannotDo) {
  KaJointMove move;
  KaVector6 to = kPose;
  to.elementAt(0) += 1.0f;
  ASSERT_EQ(move.plan(kPose, to, kLimits, 2.0f), 1);
  EXPECT_FLOAT_EQ(move.duration(), 2.0f);
  EXPECT_NEAR(move.minimumDuration(), 1.875f, 1e-4);  // 1 rad at 1 rad/s

  const KaVector6 before = move.target();
  EXPECT_EQ(move.plan(kPose, to, kLimits, 1.0f), 0);  // too fast
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct Case {
    int joint;
    float value;
  } cases[] = {{0, 3.0f}, {1, 1.0f}, {2, -1.0f}, {4, 2.0f}, {5, 5.0f}, {3, nan}};
  for (const Case& c : cases) {
    KaVector6 bad = kPose;
    bad.elementAt(c.joint) = c.value;
    EXPECT_EQ(move.plan(kPose, bad, kLimits), 0) << "joint " << c.joint + 1;
    EXPECT_EQ(move.refusedJoint(), c.joint);
  }
  EXPECT_EQ(move.plan(kPose, to, kLimits, -1.0f), 0);
  EXPECT_EQ(move.plan(kPose, to, kLimits, nan), 0);
  for (int i = 0; i < 6; i++) EXPECT_EQ(move.target().elementAt(i), before.elementAt(i));
}

TEST(SolutionChoice, NearestWithinTheRangesTurnedToThePresentPose) {
  // Joint 6 stands at 4 rad: the solutions' -2.28 rad is the same angle.
  KaVector6 present = kPose;
  present.elementAt(5) = 4.0f;
  KaMatrix3 R;
  KaVector3 P;
  wristFrame(present, R, P);
  KaVector6 sol[8], chosen;
  const int n = eomInverseKinematics(R, P, sol);
  ASSERT_EQ(n, 8);
  ASSERT_GE(kaChooseSolution(sol, n, present, kLimits, chosen), 0);
  for (int i = 0; i < 6; i++) EXPECT_NEAR(chosen.elementAt(i), present.elementAt(i), 1e-3) << i;

  // With the present pose's own branch out of range (joint 5 limited to
  // negative angles), the nearest of the others within the ranges, which
  // gives the same frame.
  KaJointLimits narrow = kLimits;
  narrow.upper[4] = 0.0f;
  const int k = kaChooseSolution(sol, n, present, narrow, chosen);
  ASSERT_GE(k, 0);
  EXPECT_LE(chosen.elementAt(4), 0.0f);
  double nearest = 1e9;
  for (int m = 0; m < n; m++) {
    double cost = 0;
    for (int i = 0; i < 6; i++) {
      const double d = remainder(sol[m].elementAt(i) - present.elementAt(i), 2 * M_PI);
      cost += d * d;
    }
    KaVector6 turned;
    for (int i = 0; i < 6; i++)
      turned.elementAt(i) =
          (float)(present.elementAt(i) + remainder(sol[m].elementAt(i) - present.elementAt(i), 2 * M_PI));
    if (narrow.within(turned)) nearest = fmin(nearest, cost);
  }
  double cost = 0;
  for (int i = 0; i < 6; i++) cost += pow(chosen.elementAt(i) - present.elementAt(i), 2);
  EXPECT_NEAR(cost, nearest, 1e-4);
  KaMatrix3 Rc;
  KaVector3 Pc;
  wristFrame(chosen, Rc, Pc);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(Pc[i], P[i], 1e-5);

  // None within the ranges.
  narrow.upper[0] = narrow.lower[0] = 3.0f;
  KaVector6 untouched(9, 9, 9, 9, 9, 9);
  EXPECT_EQ(kaChooseSolution(sol, n, present, narrow, untouched), -1);
  EXPECT_EQ(untouched.elementAt(0), 9.0f);
  EXPECT_EQ(kaChooseSolution(sol, 0, present, kLimits, untouched), -1);
}

TEST(SolutionChoice, StraightWristKeepsJointFourWhereItIs) {
  KaVector6 present(0.3f, -0.8f, 1.9f, 1.2f, 0.0f, -0.3f);
  KaMatrix3 R;
  KaVector3 P;
  wristFrame(present, R, P);
  KaVector6 sol[8], chosen;
  const int n = eomInverseKinematics(R, P, sol);
  ASSERT_GE(kaChooseSolution(sol, n, present, kLimits, chosen), 0);
  for (int i = 0; i < 6; i++) EXPECT_NEAR(chosen.elementAt(i), present.elementAt(i), 1e-3) << i;
}

// 0.2 m along x from a bent-wrist pose: the wrist centre stays on the line,
// the orientation stays put, the rates and accelerations are the
// derivatives of the angles, and the line ends at the target at rest.
TEST(CartesianLine, WristCentreFollowsTheLineWithTheOrientationHeld) {
  KaMatrix3 R0;
  KaVector3 P0;
  wristFrame(kPose, R0, P0);
  const KaVector3 target(P0[0] + 0.2f, P0[1], P0[2]);
  KaCartesianLine line;
  ASSERT_EQ(line.plan(kPose, target, kLimits), 1) << line.refusalText();
  EXPECT_NEAR(line.length(), 0.2f, 1e-6);
  const float T = line.duration();
  EXPECT_GE(T, 1.875f * 0.2f / 0.25f - 1e-4f);
  const double dt = 1e-3;
  double worstLine = 0, worstTurn = 0, worstRate = 0, worstAccel = 0;
  KaVector6 q, dq, ddq, qPrev, dqPrev;
  ASSERT_EQ(line.evaluate(0.0f, qPrev, dqPrev, ddq), 1);
  for (int n = 1; n * dt <= T + 0.05; n++) {
    ASSERT_EQ(line.evaluate((float)(n * dt), q, dq, ddq), 1);
    KaMatrix3 R;
    KaVector3 P;
    wristFrame(q, R, P);
    worstLine = fmax(worstLine, fmax(fabs(P[1] - P0[1]), fabs(P[2] - P0[2])));
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) worstTurn = fmax(worstTurn, fabs(R.elementAt(i, j) - R0.elementAt(i, j)));
    for (int i = 0; i < 6; i++) {
      worstRate = fmax(worstRate, fabs((q.elementAt(i) - qPrev.elementAt(i)) / dt -
                                       0.5 * (dq.elementAt(i) + dqPrev.elementAt(i))));
      worstAccel = fmax(worstAccel, fabs((dq.elementAt(i) - dqPrev.elementAt(i)) / dt -
                                         0.5 * (ddq.elementAt(i) + ddq.elementAt(i))));
    }
    qPrev = q;
    dqPrev = dq;
  }
  printf("line %.2e m, orientation %.2e, rates %.2e rad/s, accelerations %.2e rad/s^2 off\n", worstLine,
         worstTurn, worstRate, worstAccel);
  EXPECT_LT(worstLine, 1e-5);
  EXPECT_LT(worstTurn, 1e-4);
  EXPECT_LT(worstRate, 5e-3);
  EXPECT_LT(worstAccel, 5e-2);
  KaMatrix3 R;
  KaVector3 P;
  wristFrame(q, R, P);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(P[i], target[i], 1e-5);
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(q.elementAt(i), line.finalPose().elementAt(i), 1e-5);
    EXPECT_EQ(dq.elementAt(i), 0.0f);
  }
}

// planFrom, given the start's wrist frame, plans the same line as plan and
// leaves eom560's cache as it was.
TEST(CartesianLine, PlanningFromTheStartFrameLeavesTheCacheAlone) {
  KaMatrix3 R0;
  KaVector3 P0;
  wristFrame(kPose, R0, P0);
  const KaVector3 target(P0[0] - 0.1f, P0[1] + 0.05f, P0[2]);
  KaCartesianLine a, b;
  ASSERT_EQ(a.plan(kPose, target, kLimits), 1);
  const KaVector6 other(0.1f, -1.0f, 1.0f, 0.2f, 0.3f, 0.4f);
  eomInit(other);
  KaMatrix6 J1, J2;
  eomGetJacobian(J1);
  ASSERT_EQ(b.planFrom(kPose, R0, P0, target, kLimits), 1);
  eomGetJacobian(J2);
  for (int r = 0; r < 6; r++)
    for (int c = 0; c < 6; c++) EXPECT_EQ(J1.elementAt(r, c), J2.elementAt(r, c));
  EXPECT_EQ(a.duration(), b.duration());
  for (int i = 0; i < 6; i++) EXPECT_EQ(a.finalPose().elementAt(i), b.finalPose().elementAt(i));
  for (int i = 0; i < 3; i++) EXPECT_NEAR(b.target()[i], target[i], 1e-6);
}

TEST(CartesianLine, TurnsTheOrientationToTheOneAskedFor) {
  KaVector6 other = kPose;
  other.elementAt(3) += 0.5f;
  other.elementAt(5) -= 0.7f;
  KaMatrix3 R1, R0;
  KaVector3 P1, P0;
  wristFrame(other, R1, P1);
  wristFrame(kPose, R0, P0);
  KaCartesianLine line;
  const KaVector3 target(P0[0], P0[1] + 0.1f, P0[2] - 0.05f);
  ASSERT_EQ(line.plan(kPose, target, kLimits, 0.0f, &R1), 1) << line.refusalText();
  KaVector6 q, dq, ddq;
  for (int n = 0; n <= 100; n++) ASSERT_EQ(line.evaluate(line.duration() * n / 100, q, dq, ddq), 1);
  KaMatrix3 R;
  KaVector3 P;
  wristFrame(q, R, P);
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(P[i], target[i], 1e-5);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(R.elementAt(i, j), R1.elementAt(i, j), 1e-4);
  }
}

struct LineRefusal {
  const char* name;
  KaVector6 start;
  float dx, dy, dz;
  float duration;
  int refusal;
  bool mirror;  // to the point opposite across joint 1's axis instead
};

class CartesianLineRefusal : public ::testing::TestWithParam<LineRefusal> {};

TEST_P(CartesianLineRefusal, RefusesAndKeepsTheLineItHad) {
  const LineRefusal& c = GetParam();
  KaCartesianLine line;
  KaMatrix3 R0;
  KaVector3 P0;
  wristFrame(kPose, R0, P0);
  ASSERT_EQ(line.plan(kPose, KaVector3(P0[0] + 0.05f, P0[1], P0[2]), kLimits), 1);
  const KaVector6 kept = line.finalPose();
  wristFrame(c.start, R0, P0);
  const KaVector3 target =
      c.mirror ? KaVector3(-P0[0], -P0[1], P0[2]) : KaVector3(P0[0] + c.dx, P0[1] + c.dy, P0[2] + c.dz);
  EXPECT_EQ(line.plan(c.start, target, kLimits, c.duration), 0);
  EXPECT_EQ(line.refusal(), c.refusal) << line.refusalText();
  for (int i = 0; i < 6; i++) EXPECT_EQ(line.finalPose().elementAt(i), kept.elementAt(i));
}

const float kNan = std::numeric_limits<float>::quiet_NaN();
INSTANTIATE_TEST_SUITE_P(
    Cases, CartesianLineRefusal,
    ::testing::Values(
        LineRefusal{"OutOfReach", kPose, 1.0f, 0, 0, 0, KaCartesianLine::KA_LINE_UNREACHABLE, false},
        LineRefusal{"NotANumber", kPose, kNan, 0, 0, 0, KaCartesianLine::KA_LINE_NOT_FINITE, false},
        // Through joint 1's axis: the shoulder singularity.
        LineRefusal{"AcrossTheShoulder", kPose, 0, 0, 0, 0, KaCartesianLine::KA_LINE_SINGULAR, true},
        // Starting with the wrist straight.
        LineRefusal{"StraightWrist", KaVector6(0.3f, -0.5f, 0.6f, 0.0f, 0.0f, 0.0f), 0.05f, 0, 0, 0,
                    KaCartesianLine::KA_LINE_SINGULAR, false},
        LineRefusal{"StartOutOfRange", KaVector6(3.0f, -0.5f, 0.6f, 0.4f, 0.9f, -0.3f), 0.05f, 0, 0, 0,
                    KaCartesianLine::KA_LINE_START, false},
        // The elbow all but straight (at q3 = 1.617).
        LineRefusal{"ElbowStraight", KaVector6(0.3f, -0.5f, 1.59f, 0.4f, 0.9f, -0.3f), 0, 0, 0, 0,
                    KaCartesianLine::KA_LINE_SINGULAR, false},
        // Joint 1 turned past its end (160 degrees, 2.79 rad) by a line
        // across the arm's plane.
        LineRefusal{"JointRange", KaVector6(2.7f, -0.5f, 0.6f, 0.4f, 0.9f, -0.3f), -0.0855f, -0.1808f, 0, 0,
                    KaCartesianLine::KA_LINE_RANGE, false},
        LineRefusal{"TooFast", kPose, 0.2f, 0, 0, 0.1f, KaCartesianLine::KA_LINE_TOO_FAST, false}),
    [](const ::testing::TestParamInfo<LineRefusal>& info) { return std::string(info.param.name); });

TEST(Trajectory, EvaluationAllocatesNothing) {
  KaJointMove move;
  KaVector6 to = kPose;
  to.elementAt(1) += 0.3f;
  ASSERT_EQ(move.plan(kPose, to, kLimits), 1);
  KaCartesianLine line;
  KaMatrix3 R0;
  KaVector3 P0;
  wristFrame(kPose, R0, P0);
  ASSERT_EQ(line.plan(kPose, KaVector3(P0[0], P0[1], P0[2] + 0.1f), kLimits), 1);
  KaVector6 q, dq, ddq, sol[8], chosen;
  const long before = allocationCount();
  for (int n = 0; n < 200; n++) {
    move.evaluate(0.01f * n, q, dq, ddq);
    line.evaluate(0.01f * n, q, dq, ddq);
    const int count = eomInverseKinematics(R0, P0, sol);
    kaChooseSolution(sol, count, kPose, kLimits, chosen);
  }
  EXPECT_EQ(allocationCount() - before, 0);
}
