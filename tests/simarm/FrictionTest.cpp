// Coulomb friction and stiction of the measured arm: a joint at rest under a
// torque within its breakaway stays exactly where it is, one above it moves,
// a sliding joint stops and stays stopped, at 1000 and 4000 steps per
// second; and what a PD with eom560's gravity compensation holds to.
#include <gtest/gtest.h>
#include <math.h>

#include "SimArmRig.h"
#include "matrix/KaVector6.h"
#include "robot/eom560.h"

namespace {

// Upper arm up, forearm up: gravity on joints 2 to 6 stays within their
// stiction, so the whole arm rests with no torque.
const float kUpright[6] = {0, -1.5707963f, 1.5707963f, 0, 0, 0};

KaSimRigConfig measured() {
  KaSimRigConfig c;
  c.paced = 0;
  c.install = 0;
  c.arm = KA_SIM_ARM_MEASURED;
  for (int i = 0; i < 6; i++) c.pose[i] = kUpright[i];
  return c;
}

// Joint torques for joints 1 to 3 as the shaft torques that give them (the
// arm stepped on its own: the rig's amplifiers would set them each step).
void jointTorques(KaSimPuma560& arm, const double tau[3]) {
  double shaft[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 3; i++) shaft[i] = tau[i] / KaSimPuma560::gearRatio(i);
  arm.setShaftTorques(shaft);
}

class StepRates : public ::testing::TestWithParam<double> {};

TEST_P(StepRates, AJointAtRestStaysUnderATorqueBelowItsStictionAndMovesAboveIt) {
  const double tick = GetParam();
  KaSimRig rig(measured());
  KaSimPuma560& arm = rig.arm();
  ASSERT_EQ(arm.flag(), 1);
  const double breakaway = arm.dynamics().breakaway(0, 1);
  ASSERT_GT(breakaway, 25.0);
  {
    double g[6], q[6];
    for (int i = 0; i < 6; i++) q[i] = kUpright[i];
    KaSimArmDynamics dyn(arm.model());
    dyn.setPosition(q);
    dyn.gravity(g);
    for (int i = 1; i < 6; i++) ASSERT_LT(fabs(g[i]), arm.dynamics().breakaway(i)) << "joint " << i + 1;
  }

  const double below[3] = {0.9 * breakaway, 0, 0};
  jointTorques(arm, below);
  for (int k = 0; k < (int)(1.0 / tick + 0.5); k++) arm.step(0, tick);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(arm.q(i), (double)kUpright[i]) << "joint " << i + 1;
    EXPECT_EQ(arm.dq(i), 0.0) << "joint " << i + 1;
  }

  const double above[3] = {1.1 * breakaway, 0, 0};
  jointTorques(arm, above);
  for (int k = 0; k < (int)(0.2 / tick + 0.5); k++) arm.step(0, tick);
  EXPECT_GT(arm.q(0), kUpright[0] + 1e-3);
  EXPECT_GT(arm.dq(0), 0.0);
  // Net of the sliding friction it accelerates at about (tau - Fc) / M11.
  for (int i = 1; i < 6; i++) EXPECT_NEAR(arm.q(i), kUpright[i], 1e-3) << "joint " << i + 1;
}

TEST_P(StepRates, ASlidingJointStopsAndStaysStoppedWithoutChatter) {
  const double tick = GetParam();
  KaSimRig rig(measured());
  KaSimPuma560& arm = rig.arm();
  const float spin[6] = {1.0f, 0, 0, 0, 0, 0};
  arm.setVelocity(spin);
  int stoppedAt = -1;
  for (int k = 0; k < (int)(1.0 / tick + 0.5); k++) {
    rig.advance(tick);
    if (stoppedAt < 0 && arm.dq(0) == 0.0) stoppedAt = k;
    if (stoppedAt >= 0) {
      ASSERT_EQ(arm.dq(0), 0.0) << "restarted at step " << k;
    }
  }
  ASSERT_GE(stoppedAt, 0);
  // It slid about v^2 / (2 Fc / M) (more inertia than joint 1's alone moves
  // with it, viscous friction helps), never backwards.
  const double q = arm.q(0);
  EXPECT_GT(q, 0.005);
  EXPECT_LT(q, 0.2);
  for (int k = 0; k < 500; k++) rig.advance(tick);
  EXPECT_EQ(arm.q(0), q);
}

// Joint 6 (no gravity about its axis) under a PD damped to about 0.6 of
// critical, its target moved slowly one way and then back: it slides behind
// the target and stops where the stiffness no longer beats the sliding
// friction of its direction, so the two stopping errors stand as the
// published Coulomb values of the two directions (0.30 and 0.81 N m). The
// other joints are held by stiff PDs; the torques go through the wrist's gear
// coupling as the amplifiers would give them.
TEST_P(StepRates, AJointDrivenSlowlyEachWayStopsWithTheErrorOfThatDirectionsFriction) {
  const double tick = GetParam();
  KaSimRig rig(measured());
  KaSimPuma560& arm = rig.arm();
  const KaSimArmDynamics& d = arm.dynamics();
  const double kp[6] = {4000, 4000, 4000, 400, 400, 10}, kv[6] = {200, 200, 200, 20, 20, 1.5};
  double target[6];
  for (int i = 0; i < 6; i++) target[i] = kUpright[i];
  auto run = [&](double seconds, double rate) {
    const int steps = (int)(seconds / tick + 0.5);
    for (int k = 0; k < steps; k++) {
      target[5] += rate * tick;
      double g[6], q[6], tau[6];
      for (int i = 0; i < 6; i++) q[i] = arm.q(i);
      KaSimArmDynamics dyn(arm.model());
      dyn.setPosition(q);
      dyn.gravity(g);
      for (int i = 0; i < 6; i++) tau[i] = kp[i] * (target[i] - arm.q(i)) - kv[i] * arm.dq(i) + g[i];
      // Joint torques from motor-side torques: tau = C^T tm, solved for tm.
      double tm[6];
      tm[5] = tau[5];
      tm[4] = tau[4] - KaSimPuma560::KA_SIM_C56 * tm[5];
      tm[3] = tau[3] - KaSimPuma560::KA_SIM_C45 * tm[4] - KaSimPuma560::KA_SIM_C46 * tm[5];
      for (int i = 0; i < 3; i++) tm[i] = tau[i];
      double shaft[6];
      for (int i = 0; i < 6; i++) shaft[i] = tm[i] / KaSimPuma560::gearRatio(i);
      arm.setShaftTorques(shaft);
      arm.step(0, tick);
    }
  };
  run(4.0, 0.05);  // forward to 0.2 rad
  run(3.0, 0.0);
  ASSERT_EQ(arm.dq(5), 0.0);
  const double forward = target[5] - arm.q(5);
  run(4.0, -0.05);  // back to 0
  run(3.0, 0.0);
  ASSERT_EQ(arm.dq(5), 0.0);
  const double backward = arm.q(5) - target[5];
  ASSERT_GT(forward, 0.0);
  ASSERT_GT(backward, 0.0);
  const double published = d.coulomb(5, 1) / d.coulomb(5, -1);
  EXPECT_NEAR(published, 0.30 / 0.81, 0.01);
  EXPECT_NEAR(forward / backward, published, 0.1 * published)
      << "forward " << forward << " backward " << backward;
  EXPECT_NEAR(forward, d.coulomb(5, 1) / kp[5], 0.1 * d.coulomb(5, 1) / kp[5]);
}

INSTANTIATE_TEST_SUITE_P(SimArm, StepRates, ::testing::Values(1e-3, 0.25e-3),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::string(info.param > 0.5e-3 ? "At1000Hz" : "At4000Hz");
                         });

// A PD with eom560's gravity torques, as the example holds the arm, on the
// measured arm: the pose is held, not exactly, but within what the model's
// extra wrist load and the joints' stiction leave to the stiffness.
TEST(SimArmFriction, GravityCompensatedPdHoldsTheMeasuredArmWithinFrictionAndModelError) {
  const float kKp[6] = {2500, 1600, 1600, 400, 100, 100};
  const float kKv[6] = {100, 80, 80, 40, 20, 20};
  const float start[6] = {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f};
  const float goal[6] = {0.5f, -0.3f, 0.7f, 0.6f, 0.4f, -0.1f};
  SimArmRig s(KA_SIM_RIG_STG, start, 1, KA_SIM_ARM_MEASURED);
  float q[6], dq[6], tau[6];
  double worst[6] = {0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 4000; k++) {
    const float* qd = k < 1000 ? start : goal;
    ASSERT_EQ(s.arm->jointPosition(q), 1);
    ASSERT_EQ(s.arm->jointVelocity(q, dq), 1);
    KaVector6 qv(q[0], q[1], q[2], q[3], q[4], q[5]), G;
    eomInit(qv);
    eomGetGravity(G);
    for (int j = 0; j < 6; j++) tau[j] = -kKp[j] * (q[j] - qd[j]) - kKv[j] * dq[j] + G.elementAt(j);
    ASSERT_EQ(s.arm->jointForce(tau), 1);
    s.rig->advance(1e-3);
  }
  for (int j = 0; j < 6; j++) {
    const KaSimArmDynamics& d = s.rig->arm().dynamics();
    // 1.24 kg at the wrist: up to 5.3 N m on the shoulder and elbow.
    const double modelError = (j == 1 || j == 2) ? 5.5 : 0.5;
    const double bound = (d.breakaway(j) + modelError) / kKp[j] + 2e-4;
    worst[j] = fabs(s.rig->arm().q(j) - goal[j]);
    EXPECT_LT(worst[j], bound) << "joint " << j + 1;
    EXPECT_EQ(s.rig->arm().dq(j), 0.0) << "joint " << j + 1 << " comes to rest";
  }
  // Unlike the model arm, it does not land on the goal exactly.
  EXPECT_GT(fmax(worst[1], worst[2]), 5e-4);
}

}  // namespace
