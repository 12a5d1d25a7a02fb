// Rules both arm interfaces share: sensors chosen by id, the in-place wrist
// transform of the torque array, the accelerometer id check.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "ArmRig.h"
#include "driver/KaForceSensorIntf.h"
#include "driver/KaAccelSensorIntf.h"
#include "driver/KaIPBoardSTG.h"
#include "driver/KaIPBoardTRC.h"
#include "platform/KaPortIO.h"
#include "sim/KaSimATIController.h"

namespace {

template <class T>
class ArmInterfaceTest : public ArmRig {
protected:
  std::unique_ptr<KaIPBoardIntf> make(int fsID, int accelID) {
    return std::unique_ptr<KaIPBoardIntf>(new T(1000, 1, KA_EMPTY_ID, fsID, accelID, KA_EMPTY_ID));
  }
};

using Interfaces = ::testing::Types<KaIPBoardSTG, KaIPBoardTRC>;
TYPED_TEST_SUITE(ArmInterfaceTest, Interfaces);

TYPED_TEST(ArmInterfaceTest, WithoutSensorsTheSensorOperationsReturnZeroAndTouchNothing) {
  auto arm = this->make(KA_EMPTY_ID, KA_EMPTY_ID);
  ASSERT_EQ(1, arm->flag());
  EXPECT_EQ(nullptr, arm->forceSensor());
  EXPECT_EQ(nullptr, arm->accelSensor());
  float f[6] = {7, 7, 7, 7, 7, 7};
  float a[6] = {7, 7, 7, 7, 7, 7};
  EXPECT_EQ(0, arm->forceSensor(f));
  EXPECT_EQ(0, arm->forceSensorZero());
  EXPECT_EQ(0, arm->accelSensor(a));
  EXPECT_EQ(0, arm->accelSensorZero());
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(7.0f, f[i]);
    EXPECT_EQ(7.0f, a[i]);
  }
}

TYPED_TEST(ArmInterfaceTest, ReadsTheWristLoadAndAccelerationsFromTheJr3Card) {
  auto arm = this->make(KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID);
  ASSERT_EQ(1, arm->flag());
  ASSERT_NE(nullptr, arm->forceSensor());
  ASSERT_NE(nullptr, arm->accelSensor());

  const float wrench[6] = {20, -10, 40, 1, -2, 3};
  const float accel[6] = {1.5f, -9.81f, 3, 20, -40, 100};
  this->jr3.input(0).setLoad(wrench);
  this->jr3.input(1).setLoad(accel);
  float f[6], a[6];
  ASSERT_EQ(1, arm->forceSensor(f));
  ASSERT_EQ(1, arm->accelSensor(a));
  const float forceFull[6] = {200, 200, 400, 20, 20, 20};
  const float accelFull[6] = {50, 50, 50, 500, 500, 500};
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(wrench[i], f[i], forceFull[i] / 16384) << i;
    EXPECT_NEAR(accel[i], a[i], accelFull[i] / 16384) << i;
  }

  // Zeroing takes the present load as the offset.
  ASSERT_EQ(1, arm->forceSensorZero());
  ASSERT_EQ(1, arm->accelSensorZero());
  ASSERT_EQ(1, arm->forceSensor(f));
  ASSERT_EQ(1, arm->accelSensor(a));
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(0.0f, f[i], forceFull[i] / 16384) << i;
    EXPECT_NEAR(0.0f, a[i], accelFull[i] / 16384) << i;
  }
}

TYPED_TEST(ArmInterfaceTest, AMissingSensorIsDroppedAndTheArmStaysUsable) {
  const struct Case {
    int inputs;
    bool force, accel;
  } cases[] = {{0, false, false}, {1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs);
    KaSimJr3PciCard card(c.inputs);
    this->useJr3Card(card);
    testing::internal::CaptureStdout();
    auto arm = this->make(KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, arm->flag());
    EXPECT_EQ(1, arm->armUsable()) << "a sensor never makes the arm unusable";
    EXPECT_STREQ("", arm->armFailure());
    EXPECT_EQ(c.force, arm->forceSensor() != nullptr);
    EXPECT_EQ(nullptr, arm->accelSensor());
    float v[6];
    EXPECT_EQ(c.force ? 1 : 0, arm->forceSensor(v));
    EXPECT_EQ(0, arm->accelSensor(v));
    EXPECT_EQ(0, arm->accelSensorZero());
    // The arm was still set up: the power-up pose reads as angle 0, zero()
    // succeeds and torques go out.
    float q[6], tau[6] = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(1, arm->jointPosition(q));
    for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, q[i]) << i;
    EXPECT_EQ(1, arm->zero());
    EXPECT_EQ(1, arm->jointForce(tau));
    arm.reset();
    this->useJr3Card(this->jr3);
  }
}

int refusePrivilege() { return 0; }
unsigned long mapAnything(unsigned long, unsigned long base) { return base; }

TYPED_TEST(ArmInterfaceTest, WithoutIoPrivilegeTheArmIsUnusableAndSaysSo) {
  const KaPortAccessHooks refusing = {refusePrivilege, mapAnything};
  kaSetPortAccessHooks(&refusing);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto arm = this->make(KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  kaSetPortAccessHooks(nullptr);
  EXPECT_EQ(0, arm->flag());
  EXPECT_EQ(0, arm->armUsable());
  EXPECT_NE(std::string::npos, std::string(arm->armFailure()).find("no I/O privilege")) << arm->armFailure();
}

TYPED_TEST(ArmInterfaceTest, AFullRigIsUsableWithNothingToSay) {
  auto arm = this->make(KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID);
  EXPECT_EQ(1, arm->flag());
  EXPECT_EQ(1, arm->armUsable());
  EXPECT_STREQ("", arm->armFailure());
}

TYPED_TEST(ArmInterfaceTest, TorquesLeaveWithTheWristTransformAppliedInPlace) {
  auto arm = this->make(KA_EMPTY_ID, KA_EMPTY_ID);
  const struct Case {
    float in[6];
    double out[6];
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {{0, 0, 0, 0, 0, 1}, {0, 0, 0, kC46t, -kC56, 1}},
      {{0, 0, 0, 0, 1, 0}, {0, 0, 0, -kC45, 1, 0}},
      {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4 - kC45 * 5 + kC46t * 6, 5 - kC56 * 6, 6}},
  };
  for (const Case& c : cases) {
    float tau[6];
    for (int i = 0; i < 6; i++) tau[i] = c.in[i];
    ASSERT_EQ(1, arm->jointForce(tau));
    for (int i = 0; i < 6; i++) EXPECT_NEAR(c.out[i], tau[i], 1e-6) << "element " << i;
  }
  float tau[6] = {0, 0, 0, 0, 0, 1};
  ASSERT_EQ(1, arm->jointForceArm(tau));
  EXPECT_NEAR(kC46t, tau[3], 1e-7);
  EXPECT_NEAR(-kC56, tau[4], 1e-7);
}

// The torque transform is the transpose of the position coupling: the power
// a wrist torque puts in is the same counted at the joints or at the motors.
TYPED_TEST(ArmInterfaceTest, TorqueTransformIsTheTransposeOfThePositionCoupling) {
  auto arm = this->make(KA_EMPTY_ID, KA_EMPTY_ID);
  // The coupling matrix from motor-side angles (after the gear ratio) to
  // joint angles of joints 4..6, measured through the position read by
  // moving one wrist motor at a time.
  float base[6];
  ASSERT_EQ(1, arm->jointPosition(base));
  double C[3][3];  // C[row joint][column motor] = d q_joint / d m_motor
  for (int m = 0; m < 3; m++) {
    const int counts = 500;
    if (std::is_same<TypeParam, KaIPBoardSTG>::value)
      this->stg.addCount(3 + m, counts);
    else
      this->trc.addJointCounts(3 + m, counts);
    float q[6];
    ASSERT_EQ(1, arm->jointPosition(q));
    // A motor moves its own joint one for one; the coupling only adds the
    // motion of the joints after it.
    const double motor = q[3 + m] - base[3 + m];
    for (int j = 0; j < 3; j++) C[j][m] = (q[3 + j] - base[3 + j]) / motor;
    for (int i = 0; i < 6; i++) base[i] = q[i];
  }
  const float tauJoint[3] = {0.7f, -1.3f, 2.1f};
  float tau[6] = {0, 0, 0, tauJoint[0], tauJoint[1], tauJoint[2]};
  ASSERT_EQ(1, arm->jointForce(tau));
  for (int m = 0; m < 3; m++) {
    double expected = 0.0;
    for (int j = 0; j < 3; j++) expected += C[j][m] * tauJoint[j];
    EXPECT_NEAR(expected, tau[3 + m], 1e-4) << "motor " << m + 4;
  }
}

TYPED_TEST(ArmInterfaceTest, AnAccelerometerIdOtherThanTheJr3OneStops) {
  EXPECT_DEATH(this->make(KA_EMPTY_ID, 1), literal("accelID_ == KA_JR3_PCI_ACCEL_ID"));
}

TYPED_TEST(ArmInterfaceTest, AForceSensorIdOutsideTheTableReachesTheZebraCheck) {
  EXPECT_DEATH(this->make(7, KA_EMPTY_ID), "sensorNum==KA_ZEBRA_SENSOR_0");
}

// A force sensor that builds but then cannot be zeroed (the card posts one
// sample, which the sensor's own construction takes). The ServoToGo
// interface zeroes each sensor as it builds it and drops this one; the TRC
// interface zeroes its sensors with the arm, so it keeps the sensor and only
// reports the failed zero.
class UnzeroableForceSensor : public ArmRig {
protected:
  void SetUp() override {
    ArmRig::SetUp();
    ati.setSampling(KaSimATIController::KA_SIM_ATI_ON_DEMAND);
    ASSERT_EQ(1, bus.attach(&ati, KaSimATIController::KA_SIM_ATI_BASE, KaSimATIController::KA_SIM_ATI_PORTS));
    ati.postSample();
  }
  void TearDown() override {
    bus.detach(&ati);
    ArmRig::TearDown();
  }
  KaSimATIController ati;
};

TEST_F(UnzeroableForceSensor, TheServoToGoInterfaceDropsItTheTrcInterfaceKeepsIt) {
  float f[6];
  {
    KaIPBoardSTG arm(1000, 1, KA_EMPTY_ID, KA_ATI_FS_ID, KA_EMPTY_ID, KA_EMPTY_ID);
    EXPECT_EQ(0, arm.flag());
    EXPECT_EQ(nullptr, arm.forceSensor());
    ati.postSample();
    EXPECT_EQ(0, arm.forceSensor(f));
    EXPECT_EQ(1, arm.zero()) << "a dropped sensor no longer takes part in zero()";
  }
  ati.postSample();
  {
    KaIPBoardTRC arm(1000, 1, KA_EMPTY_ID, KA_ATI_FS_ID, KA_EMPTY_ID, KA_EMPTY_ID);
    EXPECT_EQ(0, arm.flag());
    ASSERT_NE(nullptr, arm.forceSensor());
    EXPECT_EQ(0, arm.zero()) << "no sample to zero on";
    ati.postSample();
    EXPECT_EQ(1, arm.forceSensor(f));
    ati.postSample();
    EXPECT_EQ(1, arm.zero());
  }
}

}  // namespace
