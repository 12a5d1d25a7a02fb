/*
 * Drives the KaPuma560 facade against a simulated arm, a model whose state stays put, a recording
 * arm interface and a simulated TRC card, and checks what reaches the joint state or the hardware.
 * In the simulated tests, torque() stores the joint forces and simulate() integrates them into the
 * positions and velocities that jointPos() and jointVel() return. The closed-form eom functions
 * serve as an independent reference; they share one configuration, so eomInit must run before the
 * eomGet calls that depend on it. Several tests also compare allocationCount() before and after a
 * loop, to show that servo ticks allocate nothing.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "ComputedTorqueLaw.h"
#include "ParamFile.h"
#include "driver/KaIPBoardIntf.h"
#include "robot/KaPuma560.h"
#include "robot/KaRobot.h"
#include "robot/eom560.h"
#include "sim/KaSimBus.h"
#include "sim/KaSimPC7166.h"
#include "sim/KaSimTRCCard.h"
#include "support/AllocationCounter.h"

namespace {

// An arm interface that records what the facade asks of it. jointForce
// converts the wrist torques in place, as a real interface does.
class RecordingArm : public KaIPBoardIntf {
public:
  // The log is borrowed and must outlive this object, because the destructor still writes to it.
  explicit RecordingArm(std::vector<std::string>* log) : log_(log) {}
  ~RecordingArm() override { log_->push_back("destroyed"); }
  int flag() override { return 1; }
  int armUsable() const override { return 1; }
  int zero() override { return 1; }
  int powerOn() override {
    log_->push_back("powerOn");
    return 1;
  }
  int powerOff() override {
    log_->push_back("powerOff");
    return 1;
  }
  int thermostat() override { return 1; }
  int calibrationCheck() override { return 1; }
  int calibrationSet() override { return 1; }
  int jointForce(float* tau) override {
    log_->push_back("jointForce");
    tau[3] *= 10.0f;
    tau[4] *= 10.0f;
    return 1;
  }
  int jointForceArm(float*) override { return 0; }
  int jointForceBase(float*) override { return 0; }
  int gripperForce(float*) override { return 0; }
  // Gives 0.1, 0.2 up to 0.6, a different value per joint, so that a swapped or skipped joint
  // shows.
  int jointPosition(float* q) override {
    log_->push_back("jointPosition");
    for (int i = 0; i < 6; i++) q[i] = 0.1f * (i + 1);
    return 1;
  }
  int jointPositionArm(float*) override { return 0; }
  int jointPositionBase(float*) override { return 0; }
  int gripperPosition(float*) override { return 0; }
  // The velocity is derived from the q passed in, so the expected -0.1 to -0.6 appear only if the
  // caller hands over the positions it has just read.
  int jointVelocity(float* q, float* dq) override {
    log_->push_back("jointVelocity");
    for (int i = 0; i < 6; i++) dq[i] = -q[i];
    return 1;
  }
  int jointVelocityArm(float*, float*) override { return 0; }
  int jointVelocityBase(float*, float*) override { return 0; }
  int gripperVelocity(float*, float*) override { return 0; }
  int handOpen() override {
    log_->push_back("handOpen");
    return 1;
  }
  int handClose() override {
    log_->push_back("handClose");
    return 1;
  }
  KaForceSensorIntf* forceSensor() override { return nullptr; }
  int forceSensor(float*) override { return 0; }
  int forceSensorZero() override { return 0; }
  KaAccelSensorIntf* accelSensor() override { return nullptr; }
  int accelSensor(float*) override { return 0; }
  int accelSensorZero() override { return 0; }

private:
  std::vector<std::string>* log_;
};

const KaVector6 kPose(0.3f, -0.6f, 0.9f, 0.4f, -0.7f, 0.2f);
const KaVector6 kZero(0, 0, 0, 0, 0, 0);

// A tolerance of 0 demands exact equality. EXPECT rather than ASSERT lets the loop go on, so one
// failure still reports the other joints.
void expectVectorEq(const KaVector6& a, const KaVector6& b, float tol, const char* what) {
  for (int i = 0; i < 6; i++) EXPECT_NEAR(a.elementAt(i), b.elementAt(i), tol) << what << " joint " << i;
}

}  // namespace

TEST(Puma560Simulated, PositionsAndVelocitiesGoIntoTheJointState) {
  KaPuma560 arm(pumaParamFile(), 1, 1000);
  ASSERT_NE(arm.robot(), nullptr);
  EXPECT_EQ(arm.robot()->flag(), 1);
  arm.jointPos(kPose);
  arm.jointVel(kPose * 2.0f);
  expectVectorEq(arm.jointPos(), kPose, 0, "position");
  expectVectorEq(arm.jointVel(), kPose * 2.0f, 0, "velocity");
  EXPECT_EQ(arm.robot()->jointState()->q()[2], kPose.elementAt(2));
  arm.zero();
  expectVectorEq(arm.jointPos(), kZero, 0, "position after zero");
  expectVectorEq(arm.jointVel(), kZero, 0, "velocity after zero");
  // No arm to talk to: these do nothing.
  arm.power(1);
  arm.gripper(3);
  arm.torque(kPose);
  // The torque is kept in the model's joint forces even without an arm; simulate() depends on
  // that.
  EXPECT_EQ(arm.robot()->jointForce()[4], kPose.elementAt(4));
}

TEST(Puma560Simulated, SimulateTakesOneEulerStepUnderTheGivenTorques) {
  KaPuma560 arm(pumaParamFile(), 1, 1000);
  // A separate model from the same file, with friction modelled (type 1), supplies the
  // accelerations that the step should have used.
  KaRobot reference(6, pumaParamFile(), 1, 0);
  const KaVector6 dq(0.5f, -0.2f, 0.1f, 1.0f, -1.0f, 0.3f);
  const KaVector6 tau(5.0f, -20.0f, 3.0f, 0.5f, -0.2f, 0.1f);
  arm.jointPos(kPose);
  arm.jointVel(dq);
  arm.torque(tau);
  for (int i = 0; i < 6; i++) {
    reference.jointState()->q()[i] = kPose.elementAt(i);
    reference.jointState()->dq()[i] = dq.elementAt(i);
    reference.jointForce()[i] = tau.elementAt(i);
  }
  reference.fwdDynamics();
  const float dt = 0.002f;
  arm.simulate(dt);
  const float* ddq = reference.jointState()->ddq();
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(arm.jointVel().elementAt(i), dq.elementAt(i) + dt * ddq[i], 1e-6) << i;
    // The position advances with the velocity from before the step plus half the acceleration
    // term. For joint 1 that is 0.3 + 0.002 * 0.5 = 0.301, plus 2e-6 * ddq. Using the new velocity
    // instead would double that last term, which the tolerance notices once ddq is above about
    // 0.5.
    EXPECT_NEAR(arm.jointPos().elementAt(i), kPose.elementAt(i) + dt * dq.elementAt(i) + dt * dt * ddq[i] / 2,
                1e-6)
        << i;
  }
}

TEST(Puma560Simulated, ComputedTorqueReturnsTheSameVectorEachTime) {
  KaPuma560 arm(pumaParamFile(), 1, 1000);
  arm.jointPos(kPose);
  KaVector6& first = arm.computedTorque(kZero);
  // Copied as a number because the next call overwrites the vector that first refers to.
  const float hold = first.elementAt(1);
  KaVector6& second = arm.computedTorque(KaVector6(0, 5, 0, 0, 0, 0));
  EXPECT_EQ(&first, &second);
  EXPECT_NE(second.elementAt(1), hold);
}

TEST(Puma560Simulated, ArmFallsWithoutTorque) {
  KaPuma560 arm(pumaParamFile(), 1, 1000);
  arm.zero();  // upper arm horizontal: gravity pulls the shoulder down
  arm.torque(kZero);
  // 2000 steps of 1 ms make two seconds of fall.
  for (int n = 0; n < 2000; n++) arm.simulate(0.001f);
  // The shoulder turns so that the wrist drops.
  EXPECT_GT(arm.jointPos().elementAt(1), 0.5f);
  KaVector3 P;
  KaMatrix3 R;
  eomInit(arm.jointPos());
  eomGetWristFrame(R, P);
  // The wrist must end below 0.1331, that is, at least 0.3 under the 0.4331 level.
  EXPECT_LT(P[2], 0.4331f - 0.3f);
}

// Held by the model's own computed torque, or by the closed-form gravity
// torques, the simulated arm stays where it was put for three seconds.
TEST(Puma560Simulated, ArmStaysPutWhenItsWeightIsCarried) {
  for (int holder = 0; holder < 2; holder++) {
    KaPuma560 arm(pumaParamFile(), 1, 1000);
    arm.jointPos(kPose);
    arm.jointVel(kZero);
    for (int n = 0; n < 3000; n++) {
      if (holder == 0) {
        // Recomputed each tick from the current state; a desired acceleration of zero asks only
        // for the torque that keeps the arm from accelerating.
        arm.torque(arm.computedTorque(kZero));
      } else {
        KaVector6 G;
        eomInit(arm.jointPos());
        eomGetGravity(G);
        arm.torque(G);
      }
      arm.simulate(0.001f);
    }
    // The first holder uses the arm's own model, so its torques cancel almost exactly. The second
    // takes gravity from another model, and the small differences add up over 3000 steps, hence
    // the looser bound.
    expectVectorEq(arm.jointPos(), kPose, holder == 0 ? 1e-5f : 1e-3f,
                   holder == 0 ? "computed torque" : "eom560 gravity");
  }
}

TEST(Puma560Simulated, ServoTicksAllocateNothing) {
  KaPuma560 arm(pumaParamFile(), 1, 1000);
  arm.jointPos(kPose);
  // One step before counting keeps whatever a first simulate() sets up out of the count.
  // computedTorque() gets no such warm-up.
  arm.simulate(0.001f);
  const long before = allocationCount();
  for (int n = 0; n < 500; n++) {
    arm.jointPos();
    arm.jointVel();
    arm.torque(arm.computedTorque(KaVector6(0.1f, 0, 0, 0, 0, 0)));
    arm.simulate(0.001f);
  }
  EXPECT_EQ(allocationCount() - before, 0);
}

// What a computed-torque tick asks of the closed-form model.
TEST(Puma560Simulated, ClosedFormDynamicsAllocatesNothing) {
  KaMatrix6 M;
  KaVector6 c, G;
  const long before = allocationCount();
  for (int n = 0; n < 500; n++) {
    // Joint 1 moves a little each pass, from 0 to 0.499, so every evaluation starts from a new
    // configuration.
    eomInit(KaVector6(0.001f * n, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f));
    eomGetJSIM(M);
    eomGetCoriolis(c, KaVector6(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f));
    eomGetGravity(G);
  }
  EXPECT_EQ(allocationCount() - before, 0);
}

// The example computedTorque's law, each tick: with eom560, with the
// generic model (friction included) and as PD with gravity.
TEST(Puma560Simulated, ComputedTorqueLawAllocatesNothing) {
  ComputedTorqueLaw closedForm;
  ComputedTorqueLaw generic(KA_PUMA_MEASURED_PARAM_FILE);
  ASSERT_EQ(generic.flag(), 1);
  ComputedTorqueLaw pd;
  pd.setLaw(ComputedTorqueLaw::KA_LAW_PD);
  // Joints 4 and 6 are at rest while others move. Against the desired motion below, joint 1 lags
  // by 0.01 in position and 0.1 in velocity, so the feedback terms are not all zero.
  const KaVector6 q(0.3f, -0.5f, 0.6f, 0.4f, 0.9f, -0.3f), dq(0.1f, -0.2f, 0.3f, 0, 0.1f, 0);
  const KaVector6 qd(0.31f, -0.5f, 0.6f, 0.4f, 0.9f, -0.3f), dqd(0.2f, -0.2f, 0.3f, 0, 0, 0),
      ddqd(1, 0, 0, 0, 0, 0);
  float tau[6];
  const long before = allocationCount();
  for (int n = 0; n < 200; n++) {
    closedForm.torque(q, dq, qd, dqd, ddqd, tau);
    generic.torque(q, dq, qd, dqd, ddqd, tau);
    pd.torque(q, dq, qd, dqd, ddqd, tau);
  }
  EXPECT_EQ(allocationCount() - before, 0);
  for (int i = 0; i < 6; i++) EXPECT_TRUE(isfinite(tau[i]));
}

TEST(Puma560OtherChoice, BuildsTheModelButLeavesTheJointStateAlone) {
  KaPuma560 arm(pumaParamFile(), 2, 1000);
  ASSERT_NE(arm.robot(), nullptr);
  // Written straight into the model, since jointPos(q) has no effect with this choice. The value
  // must survive the calls below, zero() included.
  arm.robot()->jointState()->q()[1] = 0.25f;
  arm.jointPos(kPose);
  arm.jointVel(kPose);
  arm.torque(kPose);
  arm.simulate(0.01f);
  arm.zero();
  EXPECT_EQ(arm.jointPos().elementAt(1), 0.25f);
  // Still the initial 0; kPose would have put 0.9 here.
  EXPECT_EQ(arm.jointPos().elementAt(2), 0.0f);
  expectVectorEq(arm.jointVel(), kZero, 0, "velocity");
  arm.power(1);
  arm.gripper(3);
}

TEST(Puma560Hardware, DrivesTheArmInterfaceAndReleasesIt) {
  // Declared outside the block so that it can be read after the arm has been destroyed.
  std::vector<std::string> log;
  {
    // The facade takes ownership of the interface and deletes it, which the final "destroyed"
    // entry proves.
    KaPuma560 arm(pumaParamFile(), new RecordingArm(&log), 1000);
    EXPECT_EQ(arm.choice(), 0);
    ASSERT_EQ(log, std::vector<std::string>({"powerOn"}));
    log.clear();

    const KaVector6& q = arm.jointPos();
    // Must follow jointPos(), because the recorded velocities are computed from the positions
    // already read.
    const KaVector6& dq = arm.jointVel();
    for (int i = 0; i < 6; i++) {
      EXPECT_FLOAT_EQ(q.elementAt(i), 0.1f * (i + 1));
      EXPECT_FLOAT_EQ(dq.elementAt(i), -0.1f * (i + 1));
    }
    // The link frames follow the positions read.
    KaVector3 P;
    KaMatrix3 R;
    eomInit(q);
    eomGetWristFrame(R, P);
    EXPECT_NEAR(arm.robot()->eeTransform().translation()[2], P[2], 1e-5);

    arm.torque(KaVector6(1, 2, 3, 4, 5, 6));
    // The interface works on the model's own force array, so 4 comes back as 4 * 10 = 40, while
    // joint 1 keeps its 1.
    EXPECT_EQ(arm.robot()->jointForce()[3], 40.0f);  // converted in place
    EXPECT_EQ(arm.robot()->jointForce()[0], 1.0f);

    // 3 opens the hand; 0 and 1 both close it, which accounts for the two handClose entries in the
    // log.
    arm.gripper(3);
    arm.gripper(0);
    arm.gripper(1);
    arm.power(1);
    arm.power(0);
    // Simulation-only operations do nothing on the arm.
    arm.jointPos(kZero);
    arm.zero();
    arm.simulate(0.01f);
    EXPECT_FLOAT_EQ(arm.robot()->jointState()->q()[0], 0.1f);
    // The whole sequence is compared, so an extra position read or torque write from the
    // simulation-only calls would fail here too.
    EXPECT_EQ(log, std::vector<std::string>({"jointPosition", "jointVelocity", "jointForce", "handOpen",
                                             "handClose", "handClose", "powerOn", "powerOff"}));
    log.clear();
  }
  // Power has to go off before the interface is deleted; the reverse order would call a dead
  // object.
  EXPECT_EQ(log, std::vector<std::string>({"powerOff", "destroyed"}));
}

// Choice 0 builds the TRC arm interface, which finds its boards on the bus in
// use: here the simulated TRC and PC7166 cards on the process-wide bus.
TEST(Puma560Hardware, ChoiceZeroDrivesTheTrcCardAndLeavesItSafe) {
  // Both cards must be on the bus before the arm is built, and they outlive it so that their final
  // state can be inspected.
  KaSimTRCCard card(kaSimBus());
  KaSimPC7166 counters(kaSimBus());
  ASSERT_TRUE(card.attached());
  {
    KaPuma560 arm(pumaParamFile(), 0, 1000);
    EXPECT_EQ(arm.choice(), 0);
    // Construction alone powers and calibrates the arm; no call to power() has been made yet.
    EXPECT_TRUE(card.armPower());
    EXPECT_TRUE(card.calibrated());

    arm.torque(KaVector6(0, 0, 0, 0, 0, 1));
    // The wrist coupling spreads a joint-6 torque over the three wrist motors.
    EXPECT_GT(fabs(card.dacVolts(5)), 0.1f);
    // Under 0.05 V counts as no torque, both for the base motor here and for all six channels
    // after destruction.
    EXPECT_LT(fabs(card.dacVolts(0)), 0.05f);

    arm.power(0);
    EXPECT_FALSE(card.armPower());
    arm.power(1);
    EXPECT_TRUE(card.armPower());
  }
  // Destroyed: power off and no torque left latched in the converters.
  EXPECT_FALSE(card.armPower());
  for (int ch = 0; ch < 6; ch++) EXPECT_LT(fabs(card.dacVolts(ch)), 0.05f) << "channel " << ch;
}
