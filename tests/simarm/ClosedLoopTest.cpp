// Joint PD servos at 1000 Hz through the real arm interfaces against the
// simulated arm: the gains of the diagnostics program's servo hold, with and
// without eom560's gravity compensation.
#include <gtest/gtest.h>
#include <math.h>

#include "SimArmRig.h"
#include "matrix/KaMatrix3.h"
#include "matrix/KaMatrix6.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"
#include "robot/eom560.h"
#include "utility/KaTimer.h"

namespace {

const float kKp[6] = {2500, 1600, 1600, 400, 100, 100};
const float kKv[6] = {100, 80, 80, 40, 20, 20};
const double kTick = 0.001;

KaVector6 gravityAt(const float* q) {
  KaVector6 qv(q[0], q[1], q[2], q[3], q[4], q[5]);
  KaVector6 G;
  eomInit(qv);
  eomGetGravity(G);
  return G;
}

// Switches the amplifiers off or on the way the wiring does it.
void amplifiers(SimArmRig& s, int wiring, bool on) {
  if (wiring == KA_SIM_RIG_TRC) {
    if (on)
      ASSERT_EQ(s.arm->powerOn(), 1);
    else
      ASSERT_EQ(s.arm->powerOff(), 1);
  } else {
    s.rig->setStgAmplifiers(on);
  }
}

class ClosedLoop : public ::testing::TestWithParam<int> {
protected:
  // Reads the arm, commands the PD (plus gravity when asked), waits a tick.
  void tick(SimArmRig& s, const float* qd, bool gravity) {
    ASSERT_EQ(s.arm->jointPosition(q_), 1);
    ASSERT_EQ(s.arm->jointVelocity(q_, dq_), 1);
    KaVector6 G;
    if (gravity) G = gravityAt(q_);
    float tau[6];
    for (int j = 0; j < 6; j++)
      tau[j] = -kKp[j] * (q_[j] - qd[j]) - kKv[j] * dq_[j] + (gravity ? G.elementAt(j) : 0.0f);
    ASSERT_EQ(s.arm->jointForce(tau), 1);
    s.rig->advance(kTick);
  }

  // Settles the velocity estimate on the braked arm (amplifiers off), then
  // powers the amplifiers to release it under the servo: what a program does
  // before it powers the arm.
  void start(SimArmRig& s, int wiring) {
    ASSERT_NO_FATAL_FAILURE(amplifiers(s, wiring, false));
    float zero[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 500; k++) {
      ASSERT_EQ(s.arm->jointPosition(q_), 1);
      ASSERT_EQ(s.arm->jointVelocity(q_, dq_), 1);
      ASSERT_EQ(s.arm->jointForce(zero), 1);
      s.rig->advance(kTick);
    }
    ASSERT_NO_FATAL_FAILURE(amplifiers(s, wiring, true));
  }

  float q_[6], dq_[6];
};

const float kStart[6] = {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f};
const float kGoal[6] = {0.5f, -0.3f, 0.7f, 0.6f, 0.4f, -0.1f};

TEST_P(ClosedLoop, GravityCompensatedPdHoldsThePoseAndSettlesOnANewOne) {
  const int wiring = GetParam();
  SCOPED_TRACE(wiringName(wiring));
  SimArmRig s(wiring, kStart);
  ASSERT_NO_FATAL_FAILURE(start(s, wiring));

  // Hold: released under the servo the arm stays where it was.
  double worst = 0;
  for (int k = 0; k < 1000; k++) {
    tick(s, kStart, true);
    for (int j = 0; j < 6; j++) worst = fmax(worst, fabs(s.rig->arm().q(j) - kStart[j]));
  }
  EXPECT_LT(worst, 2e-3);

  // Move: every joint settles within 2 % of its step in the time its gains
  // and inertia give (under a second), not at once.
  double settled[6] = {0, 0, 0, 0, 0, 0};
  for (int k = 1; k <= 2500; k++) {
    tick(s, kGoal, true);
    const double t = k * kTick;
    for (int j = 0; j < 6; j++) {
      const double e = fabs(s.rig->arm().q(j) - kGoal[j]);
      if (e > 0.02 * fabs(kGoal[j] - kStart[j])) settled[j] = t;
      if (k == 10) {
        EXPECT_GT(e, 0.5 * fabs(kGoal[j] - kStart[j])) << "joint " << j + 1 << " at 10 ms";
      }
    }
  }
  for (int j = 0; j < 6; j++) {
    EXPECT_LT(settled[j], 1.2) << "joint " << j + 1;
    EXPECT_GT(settled[j], 0.1) << "joint " << j + 1;
    EXPECT_NEAR(s.rig->arm().q(j), kGoal[j], 1e-3) << "joint " << j + 1;
    // At rest but for the dither of encoder and DAC steps.
    EXPECT_NEAR(s.rig->arm().dq(j), 0.0, 1e-2) << "joint " << j + 1;
    EXPECT_NEAR(q_[j], kGoal[j], 1e-3) << "joint " << j + 1 << " as read";
  }
}

// Without gravity compensation the PD sags until its stiffness carries the
// weight: Kp (qd - q) = G(q). The sag measures the whole torque path (scale
// tables, DAC, amplifiers, gear train) against the model's gravity.
TEST_P(ClosedLoop, PdWithoutGravityCompensationSagsByGravityOverStiffness) {
  const int wiring = GetParam();
  SCOPED_TRACE(wiringName(wiring));
  SimArmRig s(wiring, kStart);
  ASSERT_NO_FATAL_FAILURE(start(s, wiring));
  for (int k = 0; k < 3000; k++) tick(s, kStart, false);

  float q[6];
  for (int j = 0; j < 6; j++) q[j] = (float)s.rig->arm().q(j);
  const KaVector6 G = gravityAt(q);
  EXPECT_GT(fabs(kStart[1] - q[1]), 0.01);  // the shoulder visibly sags
  for (int j = 0; j < 6; j++) {
    const double sag = kStart[j] - q[j];
    const double expected = G.elementAt(j) / kKp[j];
    EXPECT_NEAR(sag, expected, 0.03 * fabs(expected) + 2e-4) << "joint " << j + 1;
  }
}

// A wrench pushing on the wrist sensor deflects the held arm by J^T W / Kp:
// the load reaches the joints through the wrist's Jacobian, in the sensor's
// frame, with its sign.
TEST_P(ClosedLoop, ExternalWrenchDeflectsTheHeldArmByItsJointTorquesOverStiffness) {
  const int wiring = GetParam();
  SCOPED_TRACE(wiringName(wiring));
  SimArmRig s(wiring, kStart);
  ASSERT_NO_FATAL_FAILURE(start(s, wiring));
  const float w[6] = {40, -30, 20, 3, -2, 1.5f};
  s.rig->setExternalWrench(w);
  for (int k = 0; k < 3000; k++) tick(s, kStart, true);

  KaVector6 qv(kStart[0], kStart[1], kStart[2], kStart[3], kStart[4], kStart[5]);
  KaMatrix3 R;
  KaVector3 P;
  KaMatrix6 J;
  eomInit(qv);
  eomGetWristFrame(R, P);
  eomGetJacobian(J);
  double wb[6];
  for (int r = 0; r < 3; r++) {
    wb[r] = wb[3 + r] = 0;
    for (int c = 0; c < 3; c++) {
      wb[r] += R.elementAt(r, c) * w[c];
      wb[3 + r] += R.elementAt(r, c) * w[3 + c];
    }
  }
  for (int j = 0; j < 6; j++) {
    double t = 0;
    for (int r = 0; r < 6; r++) t += J.elementAt(r, j) * wb[r];
    const double expected = t / kKp[j];
    EXPECT_NEAR(s.rig->arm().q(j) - kStart[j], expected, 0.05 * fabs(expected) + 2e-4) << "joint " << j + 1;
  }
}

// The diagnostics program's servo hold as it runs it: the TRC interface, a
// 1000 Hz timer whose waits move the arm, power on, the present pose as the
// goal, PD only. The arm sags onto its stiffness, without ringing up.
TEST(SimArmClosedLoop, DiagnosticsServoHoldOnTheTimerIsStable) {
  const float start[6] = {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f};
  SimArmRig s(KA_SIM_RIG_TRC, start);
  const float Kp[7] = {2500, 1600, 1600, 400, 100, 100, 100};
  const float Kv[7] = {100, 80, 80, 40, 20, 20, 20};
  float qd[7] = {0}, q[7] = {0}, dq[7] = {0}, tau[7];
  KaTimer timer(1000);
  ASSERT_EQ(timer.flag(), 1);
  ASSERT_EQ(timer.start(), 1);
  ASSERT_EQ(s.arm->powerOn(), 1);
  ASSERT_EQ(s.arm->jointPosition(qd), 1);
  const KaVector6 G = gravityAt(start);
  double worst[6] = {0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 2000; k++) {
    s.arm->jointPosition(q);
    s.arm->jointVelocity(q, dq);
    for (int j = 0; j < 7; j++) tau[j] = -Kp[j] * (q[j] - qd[j]) - Kv[j] * dq[j];
    s.arm->jointForce(tau);
    ASSERT_EQ(timer.wait(), 0);
    for (int j = 0; j < 6; j++) worst[j] = fmax(worst[j], fabs(s.rig->arm().q(j) - start[j]));
  }
  EXPECT_NEAR(s.rig->time().now(), 2.0, 2e-3);
  for (int j = 0; j < 6; j++) {
    const double sag = fabs(G.elementAt(j) / Kp[j]);
    EXPECT_LT(worst[j], 1.5 * sag + 2e-3) << "joint " << j + 1;
    EXPECT_NEAR(start[j] - s.rig->arm().q(j), G.elementAt(j) / Kp[j], 0.1 * sag + 1e-3) << "joint " << j + 1;
  }
  ASSERT_EQ(s.arm->powerOff(), 1);
  EXPECT_FALSE(s.rig->amplifiersOn());
}

INSTANTIATE_TEST_SUITE_P(SimArm, ClosedLoop, ::testing::Values(KA_SIM_RIG_STG, KA_SIM_RIG_TRC),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(wiringName(info.param));
                         });

}  // namespace
