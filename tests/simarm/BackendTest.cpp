// A program linked against a simulated-arm backend: without any set-up of
// its own it finds the rig's bus, JR3 card and clock in use, and the arm
// where the program's build put it.
#include <gtest/gtest.h>

#include "driver/KaIPBoardSTG.h"
#include "driver/KaIPBoardTRC.h"
#include "platform/KaClock.h"
#include "platform/KaJr3PciCard.h"
#include "platform/KaPortBus.h"
#include "sim/KaSimRig.h"

namespace {

const float kPose[6] = {KA_SIM_ARM_POSE};

TEST(SimArmBackend, ProgramRunsOnTheRigBuiltAtStartUp) {
  KaSimRig& rig = kaSimRig();
  EXPECT_EQ(kaPortBus(), &rig.bus());
  EXPECT_EQ(kaJr3PciCard(), &rig.jr3());
  EXPECT_EQ(kaClock(), &rig.time());
  EXPECT_FALSE(rig.time().paced());
#ifdef KA_SIM_ARM_TRC
  EXPECT_EQ(rig.config().wiring, KA_SIM_RIG_TRC);
  KaIPBoardTRC arm(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
#else
  EXPECT_EQ(rig.config().wiring, KA_SIM_RIG_STG);
  KaIPBoardSTG arm(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
#endif
  ASSERT_EQ(arm.flag(), 1);
  float q[6];
  ASSERT_EQ(arm.jointPosition(q), 1);
  for (int j = 0; j < 6; j++) EXPECT_NEAR(q[j], kPose[j], 1e-4) << "joint " << j + 1;

  // The program's waits move the arm: amplifiers on and no torque, it falls.
  arm.powerOn();
  struct timespec pause = {0, 100000000};
  const double before = rig.arm().q(1);
  kaClock()->sleep(&pause);
  EXPECT_GT(rig.arm().q(1), before + 0.01);
}

}  // namespace
