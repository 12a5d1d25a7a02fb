// The simulated arm seen through the real arm interfaces: what the encoders
// read, what torque a command gives, brakes, hard stops, and the wrist
// sensors.
#include <gtest/gtest.h>
#include <math.h>

#include "SimArmRig.h"
#include "matrix/KaMatrix3.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"
#include "robot/eom560.h"

namespace {

const double kDeg = M_PI / 180.0;

class BothWirings : public ::testing::TestWithParam<int> {};

std::string wiringParamName(const ::testing::TestParamInfo<int>& info) { return wiringName(info.param); }

// ------------------------------------------------------------------ encoders

// Poses across the joint ranges, the wrist ones coupled through its gears.
const float kPoses[][6] = {
    {0, 0, 0, 0, 0, 0},
    {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f},
    {-2.5f, -3.5f, 3.6f, -1.8f, 1.6f, 2.2f},
    {2.6f, 0.7f, -0.7f, 2.8f, -1.6f, -2.2f},
    {0, -1.5708f, 1.5708f, 1.0f, -1.0f, 1.0f},
};

TEST_P(BothWirings, InterfaceReadsTheArmsJointAnglesInTheModelsConvention) {
  const int wiring = GetParam();
  for (const float* pose : kPoses) {
    SimArmRig s(wiring, pose);
    float q[6];
    ASSERT_EQ(s.arm->jointPosition(q), 1);
    for (int j = 0; j < 6; j++) EXPECT_NEAR(q[j], pose[j], 1e-4) << "joint " << j + 1 << " pose " << pose[0];
  }
}

// The counters follow the arm as it moves, through the wrist gearing and
// across the 16-bit wrap of the TRC counters.
TEST_P(BothWirings, ReadingFollowsTheArmThroughAMotion) {
  const int wiring = GetParam();
  SimArmRig s(wiring);
  float q[6];
  ASSERT_EQ(s.arm->jointPosition(q), 1);
  s.rig->setStgAmplifiers(false);  // brakes on while the arm is put elsewhere
  const float path[][6] = {
      {0.5f, -1.0f, 1.0f, 1.0f, 0.5f, 1.0f},
      {1.5f, -2.0f, 2.0f, 2.0f, 1.0f, 2.5f},
      {2.7f, -3.0f, 3.0f, 2.9f, 1.7f, 4.5f},  // joint 6 beyond one 16-bit TRC turn
      {-2.7f, 0.7f, -0.7f, -1.9f, -1.7f, -4.5f},
  };
  float step[6];
  for (const float* target : path) {
    // Small steps, as the arm would move between two servo ticks.
    for (int k = 1; k <= 200; k++) {
      for (int j = 0; j < 6; j++)
        step[j] = (float)(s.rig->arm().q(j) + (target[j] - s.rig->arm().q(j)) / (201 - k));
      s.rig->arm().setPose(step);
      s.rig->advance(0.001);
      ASSERT_EQ(s.arm->jointPosition(q), 1);
    }
    for (int j = 0; j < 6; j++) EXPECT_NEAR(q[j], target[j], 1e-4) << "joint " << j + 1;
  }
}

TEST(SimArmEncoders, ServoToGoCountersReadZeroWhereTheRigPoweredUp) {
  KaSimRigConfig c;
  c.paced = 0;
  const float pose[6] = {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f};
  for (int i = 0; i < 6; i++) c.pose[i] = c.stgZeroPose[i] = pose[i];
  KaSimRig rig(c);
  KaIPBoardSTG arm(1000, 1, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID);
  float q[6];
  ASSERT_EQ(arm.jointPosition(q), 1);
  for (int j = 0; j < 6; j++) EXPECT_NEAR(q[j], 0.0f, 1e-4) << "joint " << j + 1;
  for (int j = 0; j < 6; j++) EXPECT_EQ(rig.stg().count(j), 0) << "joint " << j + 1;
}

TEST(SimArmEncoders, FreshTrcCardTakesTheStartPoseAsZeroAndKeepsItsCountsAcrossRuns) {
  const float pose[6] = {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f};
  SimArmRig s(KA_SIM_RIG_TRC, pose, 0);
  float q[6];
  ASSERT_EQ(s.arm->jointPosition(q), 1);
  for (int j = 0; j < 6; j++) EXPECT_NEAR(q[j], 0.0f, 1e-4) << "joint " << j + 1;
  EXPECT_TRUE(s.rig->trc().calibrated());

  // The arm moves between this run and the next; the next interface object
  // continues from the counts.
  s.arm.reset();
  const float moved[6] = {0.4f, -0.6f, 1.0f, 0.5f, 0.5f, -0.2f};
  s.rig->arm().setPose(moved);
  s.rig->advance(0.001);
  s.arm.reset(SimArmRig::makeInterface(KA_SIM_RIG_TRC));
  ASSERT_EQ(s.arm->jointPosition(q), 1);
  for (int j = 0; j < 6; j++) EXPECT_NEAR(q[j], moved[j] - pose[j], 1e-4) << "joint " << j + 1;
}

// ------------------------------------------------------------------ torques

// A torque through the interface is the torque the joints receive, within a
// DAC step, up to what the DAC range allows.
TEST_P(BothWirings, CommandedJointTorqueReachesTheJoints) {
  const int wiring = GetParam();
  SimArmRig s(wiring);
  if (wiring == KA_SIM_RIG_TRC) {
    ASSERT_EQ(s.arm->powerOn(), 1);
  }
  const float cases[][6] = {
      {0, 0, 0, 0, 0, 1},
      {100, 0, 0, 0, 0, 0},
      {-30, 55, -20, 4, -3, 2},
      {12.5f, -80, 40, -6, 7, -5},
  };
  // One DAC step on each joint, in joint torque (the larger of the two rigs').
  const double step[6] = {0.056, 0.093, 0.047, 0.0115, 0.012, 0.0115};
  for (const float* c : cases) {
    float tau[6];
    for (int j = 0; j < 6; j++) tau[j] = c[j];
    ASSERT_EQ(s.arm->jointForce(tau), 1);
    s.rig->advance(0.001);
    double got[6];
    s.rig->arm().motorJointTorques(got);
    for (int j = 0; j < 6; j++) EXPECT_NEAR(got[j], c[j], step[j]) << "joint " << j + 1 << " case " << c[0];
  }

  // Beyond the DAC range the torque stops at full scale, with its sign.
  float big[6] = {-1000, 1000, 0, 0, 0, 0};
  ASSERT_EQ(s.arm->jointForce(big), 1);
  s.rig->advance(0.001);
  double got[6];
  s.rig->arm().motorJointTorques(got);
  // 10 V through each rig's amplifier and gear train.
  const double fullScale1 = wiring == KA_SIM_RIG_TRC ? 10 / 0.09147703 : 10 / (0.5 * 0.08971);
  const double fullScale2 = wiring == KA_SIM_RIG_TRC ? 10 / 0.0533474 : 10 / (0.5 * 0.105);
  EXPECT_NEAR(got[0], -fullScale1, 0.005 * fullScale1);
  EXPECT_NEAR(got[1], fullScale2, 0.005 * fullScale2);
}

// ------------------------------------------------------------------ brakes, stops

TEST_P(BothWirings, BrakesHoldTheArmWhileTheAmplifiersAreOff) {
  const int wiring = GetParam();
  const float pose[6] = {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f};
  SimArmRig s(wiring, pose);
  if (wiring == KA_SIM_RIG_STG) s.rig->setStgAmplifiers(false);
  EXPECT_FALSE(s.rig->amplifiersOn());
  const float tau[6] = {50, 80, -40, 5, 5, 5};
  for (int k = 0; k < 2000; k++) {
    float t[6];
    for (int j = 0; j < 6; j++) t[j] = tau[j];
    ASSERT_EQ(s.arm->jointForce(t), 1);
    s.rig->advance(0.001);
  }
  for (int j = 0; j < 6; j++) EXPECT_EQ(s.rig->arm().q(j), (double)pose[j]) << "joint " << j + 1;

  // Amplifiers on: the same torques move it at once.
  if (wiring == KA_SIM_RIG_TRC)
    ASSERT_EQ(s.arm->powerOn(), 1);
  else
    s.rig->setStgAmplifiers(true);
  for (int k = 0; k < 20; k++) {
    float t[6];
    for (int j = 0; j < 6; j++) t[j] = tau[j];
    ASSERT_EQ(s.arm->jointForce(t), 1);
    s.rig->advance(0.001);
  }
  EXPECT_GT(fabs(s.rig->arm().q(0) - pose[0]), 1e-3);
}

// With the amplifiers on and no torque the arm falls and comes to rest where
// every joint is either against a stop or balanced by gravity.
TEST_P(BothWirings, UnpoweredTorqueLetsTheArmFallOntoItsStops) {
  const int wiring = GetParam();
  SimArmRig s(wiring);
  if (wiring == KA_SIM_RIG_TRC) {
    ASSERT_EQ(s.arm->powerOn(), 1);
  }
  for (int k = 0; k < 8000; k++) {
    float zero[6] = {0, 0, 0, 0, 0, 0};
    ASSERT_EQ(s.arm->jointForce(zero), 1);
    s.rig->advance(0.001);
  }
  KaSimPuma560& arm = s.rig->arm();
  EXPECT_NEAR(arm.q(1), 45 * kDeg, 1e-9) << "the shoulder lies on its stop";
  EXPECT_TRUE(arm.atStop(1));
  float q[6];
  for (int j = 0; j < 6; j++) q[j] = (float)arm.q(j);
  KaVector6 qv(q[0], q[1], q[2], q[3], q[4], q[5]), G;
  eomInit(qv);
  eomGetGravity(G);
  // Shoulder and elbow come to rest. The others creep on: gravity does not
  // turn joint 1 and hardly the wrist, and on the TRC rig a zero command
  // truncates to a DAC step of torque that their friction alone opposes.
  for (int j = 1; j < 3; j++) EXPECT_NEAR(arm.dq(j), 0.0, 5e-3) << "joint " << j + 1;
  for (int j = 0; j < 6; j++) {
    if (!arm.atStop(j)) {
      EXPECT_NEAR(G.elementAt(j), 0.0f, 0.05) << "joint " << j + 1;
    }
  }
  // What the interface reads agrees.
  float read[6];
  ASSERT_EQ(s.arm->jointPosition(read), 1);
  for (int j = 0; j < 6; j++) EXPECT_NEAR(read[j], q[j], 1e-4) << "joint " << j + 1;
}

TEST(SimArmStops, AJointDrivenIntoAStopStaysThereAndLeavesWhenPulledBack) {
  KaSimRigConfig c;
  c.paced = 0;
  c.install = 0;
  KaSimRig rig(c);
  KaSimPuma560& arm = rig.arm();
  arm.setBrakes(false);
  const double push[6] = {5, 0, 0, 0, 0, 0};  // shaft torque on joint 1
  for (int k = 0; k < 3000; k++) {
    arm.setShaftTorques(push);
    arm.step(0, 0.001);
  }
  // The negative gear ratio of joint 1 turns a positive shaft torque into a
  // negative joint torque.
  // It rests there; the rest of the arm still swings, the shoulder on its
  // own stop, and each knock of that stop may lift it by a hair (a stop can
  // only push) before its motor puts it back.
  EXPECT_EQ(arm.q(0), arm.lower(0));
  EXPECT_NEAR(arm.dq(0), 0.0, 5e-3);
  const double pull[6] = {-1, 0, 0, 0, 0, 0};
  for (int k = 0; k < 100; k++) {
    arm.setShaftTorques(pull);
    arm.step(0, 0.001);
  }
  EXPECT_GT(arm.q(0), arm.lower(0));
  EXPECT_GT(arm.dq(0), 0.0);
}

// A parameter file the dynamics model cannot use leaves a rig that reports
// it and an arm that never moves.
TEST(SimArmStops, UnusableParameterFileLeavesTheArmStill) {
  KaSimRigConfig c;
  c.paced = 0;
  c.install = 0;
  c.paramFile = "/nonexistent/puma560.param";
  KaSimRig rig(c);
  EXPECT_EQ(rig.flag(), 0);
  rig.advance(0.5);
  for (int j = 0; j < 6; j++) EXPECT_EQ(rig.arm().q(j), 0.0) << "joint " << j + 1;
}

// ------------------------------------------------------------------ wrist sensors

void wristFrame(const float* q, KaMatrix3& R) {
  KaVector6 qv(q[0], q[1], q[2], q[3], q[4], q[5]);
  KaVector3 P;
  eomInit(qv);
  eomGetWristFrame(R, P);
}

TEST_P(BothWirings, ForceSensorReadsTheToolsWeightAndTheExternalWrench) {
  const int wiring = GetParam();
  const float pose[6] = {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f};
  SimArmRig s(wiring, pose);  // zeroed without a tool
  s.rig->setStgAmplifiers(false);
  const float com[3] = {0.01f, -0.02f, 0.1f};
  s.rig->setTool(2.0f, com);
  s.rig->advance(0.01);

  KaMatrix3 R;
  wristFrame(pose, R);
  double F[3], M[3];
  for (int i = 0; i < 3; i++) F[i] = -2.0 * 9.81 * R.elementAt(2, i);
  M[0] = com[1] * F[2] - com[2] * F[1];
  M[1] = com[2] * F[0] - com[0] * F[2];
  M[2] = com[0] * F[1] - com[1] * F[0];
  float f[6];
  ASSERT_EQ(s.arm->forceSensor(f), 1);
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(f[i], F[i], 0.05) << "force " << i;
    EXPECT_NEAR(f[3 + i], M[i], 0.005) << "moment " << i;
  }

  const float w[6] = {10, -20, 30, 1, -2, 3};
  s.rig->setExternalWrench(w);
  s.rig->advance(0.01);
  float g[6];
  ASSERT_EQ(s.arm->forceSensor(g), 1);
  for (int i = 0; i < 6; i++) EXPECT_NEAR(g[i] - f[i], w[i], i < 3 ? 0.05 : 0.005) << "axis " << i;
}

// The tool's weight loads the arm too: the same arm with a tool falls faster.
TEST(SimArmWrist, ToolWeightLoadsTheJoints) {
  KaSimRigConfig c;
  c.paced = 0;
  c.install = 0;
  KaSimRig bare(c), tooled(c);
  const float com[3] = {0, 0, 0.1f};
  tooled.arm().setTool(5.0f, com);
  for (int k = 0; k < 50; k++) {
    bare.arm().step(0, 0.001);
    tooled.arm().step(0, 0.001);
  }
  // At q = 0 the wrist is out along x: weight turns the shoulder down (joint 2
  // positive), more so with the tool.
  EXPECT_GT(bare.arm().q(1), 0.0);
  EXPECT_GT(tooled.arm().q(1), 1.05 * bare.arm().q(1));
}

TEST_P(BothWirings, AccelerometerSeesGravityTurnWithTheWrist) {
  const int wiring = GetParam();
  const float pose[6] = {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f};
  SimArmRig s(wiring, pose);  // zeroed at this pose
  s.rig->setStgAmplifiers(false);
  float a[6];
  s.rig->advance(0.01);
  ASSERT_EQ(s.arm->accelSensor(a), 1);
  for (int i = 0; i < 6; i++) EXPECT_NEAR(a[i], 0.0f, 0.01) << "axis " << i;

  const float turned[6] = {0.3f, -0.5f, 0.9f, 1.2f, -0.4f, 0.5f};
  s.rig->arm().setPose(turned);
  s.rig->advance(0.01);
  ASSERT_EQ(s.arm->accelSensor(a), 1);
  KaMatrix3 R0, R1;
  wristFrame(pose, R0);
  wristFrame(turned, R1);
  for (int i = 0; i < 3; i++)
    EXPECT_NEAR(a[i], 9.81 * (R1.elementAt(2, i) - R0.elementAt(2, i)), 0.02) << "axis " << i;
  for (int i = 3; i < 6; i++) EXPECT_NEAR(a[i], 0.0f, 0.2) << "axis " << i;
}

INSTANTIATE_TEST_SUITE_P(SimArm, BothWirings, ::testing::Values(KA_SIM_RIG_STG, KA_SIM_RIG_TRC),
                         wiringParamName);

}  // namespace
