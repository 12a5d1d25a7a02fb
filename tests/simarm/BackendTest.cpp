// A program linked against a simulated-arm backend: without any set-up of
// its own it finds the rig's bus, JR3 card and clock in use, and the arm
// where its run-time set-up (KA_SIM_POSE, KA_SIM_WIRING, ...) put it. CTest
// runs this one program under several set-ups.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "SimArmRig.h"
#include "platform/KaArmInterfaceCheck.h"
#include "platform/KaClock.h"
#include "platform/KaJr3PciCard.h"
#include "platform/KaPortBus.h"

namespace {

TEST(SimArmBackend, ProgramRunsOnTheRigItsSetUpAskedFor) {
  KaSimRig& rig = kaSimRig();
  EXPECT_EQ(kaPortBus(), &rig.bus());
  EXPECT_EQ(kaJr3PciCard(), &rig.jr3());
  EXPECT_EQ(kaClock(), &rig.time());
  const char* unpaced = getenv("KA_SIM_UNPACED");
  EXPECT_EQ(rig.time().paced(), !(unpaced && strcmp(unpaced, "1") == 0));
  float pose[6] = {0, 0, 0, 0, 0, 0};
  const char* given = getenv("KA_SIM_POSE");
  if (given) {
    ASSERT_EQ(sscanf(given, "%f,%f,%f,%f,%f,%f", &pose[0], &pose[1], &pose[2], &pose[3], &pose[4], &pose[5]),
              6);
  }
  const char* wiring = getenv("KA_SIM_WIRING");
#ifdef KA_SIM_ARM_TRC
  const bool trc = !wiring || strcmp(wiring, "trc") == 0;
#else
  const bool trc = wiring && strcmp(wiring, "trc") == 0;
#endif
  const char* armName = getenv("KA_SIM_ARM");
  EXPECT_EQ(rig.config().arm,
            armName && strcmp(armName, "model") == 0 ? KA_SIM_ARM_MODEL : KA_SIM_ARM_MEASURED);
  EXPECT_EQ(rig.config().wiring, trc ? KA_SIM_RIG_TRC : KA_SIM_RIG_STG);
  std::unique_ptr<KaIPBoardIntf> arm(SimArmRig::makeInterface(trc ? KA_SIM_RIG_TRC : KA_SIM_RIG_STG));
  ASSERT_EQ(arm->flag(), 1);
  float q[6];
  ASSERT_EQ(arm->jointPosition(q), 1);
  for (int j = 0; j < 6; j++) EXPECT_NEAR(q[j], pose[j], 1e-4) << "joint " << j + 1;

  // The program's waits move the arm: amplifiers on and no torque, the
  // shoulder falls (on the measured arm too: gravity beats its stiction here).
  arm->powerOn();
  struct timespec pause = {0, 100000000};
  const double before = rig.arm().q(1);
  kaClock()->sleep(&pause);
  EXPECT_GT(rig.arm().q(1), before + 0.01);
}

// The servo runtime's question to the backend: the interface of the wiring
// is taken, the other one refused with the setting named. (Building the
// other one here is allowed: only InitManipulator asks.)
TEST(SimArmBackend, TakesOnlyTheArmInterfaceOfItsWiring) {
  const int wiring = kaSimRig().config().wiring;
  std::unique_ptr<KaIPBoardIntf> own(SimArmRig::makeInterface(wiring));
  EXPECT_EQ(kaBackendTakesArmInterface(own.get()), 1);
  own.reset();
  std::unique_ptr<KaIPBoardIntf> other(
      SimArmRig::makeInterface(wiring == KA_SIM_RIG_TRC ? KA_SIM_RIG_STG : KA_SIM_RIG_TRC));
  testing::internal::CaptureStderr();
  EXPECT_EQ(kaBackendTakesArmInterface(other.get()), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(wiring == KA_SIM_RIG_TRC ? "KA_SIM_WIRING=\"trc\"" : "KA_SIM_WIRING=\"stg\""),
            std::string::npos)
      << said;
}

}  // namespace
