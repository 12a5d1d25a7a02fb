// Injected faults: each seen on the simulated hardware where the drivers
// meet it, and what the code above does with it.
#include <gtest/gtest.h>
#include <math.h>

#include "SimArmRig.h"
#include "driver/KaForceSensorJr3PCI.h"
#include "matrix/KaVector6.h"
#include "robot/eom560.h"
#include "utility/KaTimer.h"

namespace {

const float kKp[6] = {2500, 1600, 1600, 400, 100, 100};
const float kKv[6] = {100, 80, 80, 40, 20, 20};
const float kStart[6] = {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f};

KaSimFault fault(int kind, double at, int joint = 0) {
  KaSimFault f;
  f.kind = kind;
  f.at = at;
  f.joint = joint;
  return f;
}

// A gravity-compensated joint PD through the real arm interface, one tick
// per call; the servo's readings and commands are kept for the checks.
struct Servo {
  SimArmRig s;
  float q[6], dq[6], tau[6];
  float goal[6];

  explicit Servo(int wiring) : s(wiring, kStart) {
    for (int j = 0; j < 6; j++) goal[j] = kStart[j];
    if (wiring == KA_SIM_RIG_TRC) s.arm->powerOn();
    for (int k = 0; k < 300; k++) tick();
  }
  void tick() {
    s.arm->jointPosition(q);
    s.arm->jointVelocity(q, dq);
    KaVector6 qv(q[0], q[1], q[2], q[3], q[4], q[5]), G;
    eomInit(qv);
    eomGetGravity(G);
    for (int j = 0; j < 6; j++) tau[j] = -kKp[j] * (q[j] - goal[j]) - kKv[j] * dq[j] + G.elementAt(j);
    s.arm->jointForce(tau);
    s.rig->advance(1e-3);
  }
  void run(double seconds) {
    for (int k = 0; k < (int)(seconds * 1000 + 0.5); k++) tick();
  }
  KaSimRig& rig() { return *s.rig; }
  double armQ(int j) { return s.rig->arm().q(j); }
};

class Wirings : public ::testing::TestWithParam<int> {};

// The counter stops; the servo, reading a joint that never moves, pushes it
// towards a new goal with nothing to stop it: it runs into its stop.
TEST_P(Wirings, AFrozenEncoderLetsTheServoDriveItsJointIntoTheStop) {
  Servo v(GetParam());
  v.rig().addFault(fault(KA_SIM_FAULT_ENCODER_FROZEN, 0.5, 1));
  v.run(0.2);
  const float read = v.q[1];
  const long counts = GetParam() == KA_SIM_RIG_TRC ? v.rig().trc().jointCount(1) : v.rig().stg().count(1);
  v.goal[1] = kStart[1] + 0.2f;
  v.run(1.5);
  EXPECT_TRUE(GetParam() == KA_SIM_RIG_TRC ? v.rig().trc().counterFrozen(1) : v.rig().stg().counterFrozen(1));
  EXPECT_EQ(GetParam() == KA_SIM_RIG_TRC ? v.rig().trc().jointCount(1) : v.rig().stg().count(1), counts);
  EXPECT_EQ(v.q[1], read);
  EXPECT_TRUE(v.rig().arm().atStop(1)) << "joint 2 at " << v.armQ(1);
  EXPECT_NEAR(v.armQ(2), kStart[2], 0.05) << "the other joints still hold";
}

// The counter jumps; the servo brings the reading back to its goal, which
// puts the arm off by the jump.
TEST_P(Wirings, AnEncoderJumpMovesTheHeldArmByTheJump) {
  Servo v(GetParam());
  KaSimFault f = fault(KA_SIM_FAULT_ENCODER_JUMP, 0.5, 1);
  f.counts = 1000;
  v.rig().addFault(f);
  const long before = GetParam() == KA_SIM_RIG_TRC ? v.rig().trc().jointCount(1) : v.rig().stg().count(1);
  v.run(0.2);
  const long after = GetParam() == KA_SIM_RIG_TRC ? v.rig().trc().jointCount(1) : v.rig().stg().count(1);
  // The jump and whatever the settled arm moved in the meantime (a count or two).
  EXPECT_NEAR((double)(after - before), 1000.0, 3.0);
  v.run(1.5);
  // Both boards count 800 a motor turn.
  const double perCount = 2 * M_PI / (800 * fabs(KaSimPuma560::gearRatio(1)));
  EXPECT_NEAR(fabs(v.armQ(1) - kStart[1]), 1000 * perCount, 0.1 * 1000 * perCount);
  // (Within the gravity compensation's error: it is computed at the pose
  // read, not the pose the arm is in.)
  EXPECT_NEAR(v.q[1], kStart[1], 3e-3) << "the reading is back on the goal";
}

// The DAC keeps its output whatever the driver writes; the joint it drives
// gets no more of the servo's torque and the shoulder falls.
TEST_P(Wirings, AStuckDacKeepsItsOutputAndTheJointFalls) {
  Servo v(GetParam());
  KaSimFault f = fault(KA_SIM_FAULT_DAC_STUCK, 0.5, 1);
  f.hasVolts = true;
  f.volts = 0.0;
  v.rig().addFault(f);
  v.run(1.0);
  const float volts = GetParam() == KA_SIM_RIG_TRC ? v.rig().trc().dacVolts(1) : v.rig().stg().dacVolts(1);
  EXPECT_NEAR(volts, 0.0f, 0.01f);
  EXPECT_GT(fabs(v.tau[1]), 100.0f) << "the servo asks for ever more";
  EXPECT_TRUE(v.rig().arm().atStop(1)) << "joint 2 at " << v.armQ(1);

  // Stuck where it was: the output of the moment stays.
  Servo w(GetParam());
  const float held = GetParam() == KA_SIM_RIG_TRC ? w.rig().trc().dacVolts(2) : w.rig().stg().dacVolts(2);
  w.rig().addFault(fault(KA_SIM_FAULT_DAC_STUCK, 0.0, 2));
  w.goal[2] = kStart[2] + 0.3f;
  w.run(0.3);
  EXPECT_EQ(GetParam() == KA_SIM_RIG_TRC ? w.rig().trc().dacVolts(2) : w.rig().stg().dacVolts(2), held);
}

// Power lost: no torque, brakes on. The servo chasing a moving goal sees the
// arm stall and commands full scale against it.
TEST_P(Wirings, AmplifierPowerLossStallsTheArmOnItsBrakes) {
  Servo v(GetParam());
  v.rig().addFault(fault(KA_SIM_FAULT_AMPLIFIER_POWER, 0.4));
  v.run(0.1);
  EXPECT_FALSE(v.rig().amplifiersOn());
  EXPECT_TRUE(v.rig().arm().brakes());
  double pose[6];
  for (int j = 0; j < 6; j++) pose[j] = v.armQ(j);
  for (int k = 0; k < 500; k++) {
    v.goal[1] = kStart[1] + 0.0005f * k;
    v.tick();
  }
  for (int j = 0; j < 6; j++) EXPECT_EQ(v.armQ(j), pose[j]) << "joint " << j + 1;
  for (int j = 0; j < 6; j++) EXPECT_EQ(v.rig().shaftTorque(j), 0.0);
  EXPECT_GT(fabs(v.tau[1]), 300.0f);
  const float volts = GetParam() == KA_SIM_RIG_TRC ? v.rig().trc().dacVolts(1) : v.rig().stg().dacVolts(1);
  EXPECT_GT(fabs(volts), 9.9f) << "the DAC at full scale, nothing moving";
}

INSTANTIATE_TEST_SUITE_P(SimArm, Wirings, ::testing::Values(KA_SIM_RIG_STG, KA_SIM_RIG_TRC),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(wiringName(info.param));
                         });

// The wrist sensor: saturated, it reads its full scales with every warning
// bit set; silent, it reads nothing and a sensor built on it finds none.
TEST(SimArmFaults, ForceSensorSaturatedThenSilent) {
  SimArmRig s(KA_SIM_RIG_STG, kStart);
  KaForceSensorJr3PCI fs(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0);
  ASSERT_EQ(fs.flag(), 1);
  const float com[3] = {0, 0, 0.1f};
  s.rig->setTool(3.0f, com);
  s.rig->addFault(fault(KA_SIM_FAULT_FORCE_SATURATED, 0.01));
  s.rig->advance(0.005);
  EXPECT_EQ(fs.getSaturationWarning(), 0);
  s.rig->advance(0.005);
  EXPECT_EQ(fs.getSaturationWarning(), 0x3F);
  // The words at the end of their range: twice the full scale.
  float f[6];
  ASSERT_EQ(s.arm->forceSensor(f), 1);
  const float full[6] = {200, 200, 400, 20, 20, 20};
  for (int i = 0; i < 6; i++) EXPECT_NEAR(fabs(f[i]), 2 * full[i], 0.01 * full[i]) << "axis " << i;

  s.rig->addFault(fault(KA_SIM_FAULT_FORCE_SILENT, 0.02));
  s.rig->advance(0.01);
  EXPECT_TRUE(s.rig->jr3().input(0).silent());
  ASSERT_EQ(s.arm->forceSensor(f), 1);
  for (int i = 0; i < 6; i++) EXPECT_EQ(f[i], 0.0f) << "axis " << i;
  EXPECT_EQ(fs.getSaturationWarning(), 0);
  KaForceSensorJr3PCI late(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0);
  EXPECT_EQ(late.flag(), 0);
}

// No card from the start: the arm interface comes up without its force
// sensor and says so by refusing to read one.
TEST(SimArmFaults, AbsentJr3CardLeavesTheInterfaceWithoutItsForceSensor) {
  KaSimRigConfig c;
  c.paced = 0;
  c.faults.push_back(fault(KA_SIM_FAULT_JR3_CARD_ABSENT, 0.0));
  KaSimRig rig(c);
  EXPECT_EQ(rig.jr3().inputCount(), 0);
  EXPECT_EQ(rig.faultsActive(), 1);
  KaIPBoardSTG arm(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  float f[6];
  EXPECT_EQ(arm.forceSensor(f), 0);
  EXPECT_EQ(arm.accelSensor(f), 0);
  float q[6];
  EXPECT_EQ(arm.jointPosition(q), 1) << "the arm itself still works";
}

// A tick that comes late: the timer's wait reports the ticks that went by,
// as the servo runtime's overrun check sees them.
TEST(SimArmFaults, ADelayedTickShowsAsMissedTicksAtTheTimer) {
  SimArmRig s(KA_SIM_RIG_STG, kStart);
  KaSimFault f = fault(KA_SIM_FAULT_TICK_DELAY, 0.05);
  f.seconds = 0.0035;
  s.rig->addFault(f);
  KaTimer timer(1000);
  ASSERT_EQ(timer.start(), 1);
  int missed = 0, at = -1;
  for (int k = 0; k < 100; k++) {
    const int m = timer.wait();
    if (m > 0 && at < 0) at = k;
    missed += m;
  }
  // 3.5 ms late: the ticks of 1 and 2 ms after the fault went by unserved.
  EXPECT_EQ(missed, 2);
  EXPECT_NEAR(at, 50, 2);
}

}  // namespace
