// The TRC arm interface on the simulated TRC card.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <string>

#include "ArmRig.h"
#include "driver/KaDACTRC.h"
#include "driver/KaIPBoardTRC.h"

namespace {

// Checks the TRC arm interface against the simulated card's counters, DAC codes and discrete
// outputs. The calibration bit on the card decides what construction does: without it the counters
// are loaded with their presets, which read as angle 0, and the bit is set; with it the counts are
// kept, so the pose outlives the interface object. Tests therefore move joints by adding counts to
// the preset instead of setting absolute values. Expected DAC codes come from codeFor(), which
// runs the DAC driver on a separate card.
class TrcArm : public ArmRig {
protected:
  std::unique_ptr<KaIPBoardTRC> make(int rate = 1000, int gripper = KA_EMPTY_ID, int base = KA_EMPTY_ID) {
    return std::unique_ptr<KaIPBoardTRC>(new KaIPBoardTRC(rate, 1, gripper, KA_EMPTY_ID, KA_EMPTY_ID, base));
  }

  // The code the DAC driver alone writes for `volts` on `channel`, found on
  // a card of its own.
  int codeFor(int channel, float volts) {
    // The driver writes to whichever bus is installed, so the reference bus is swapped in for the
    // length of this call and the rig's bus put back before returning. The code is read while the
    // driver still exists, so nothing its destructor does can alter it. A result of -1 means
    // value() did not accept the request.
    KaSimBus refBus;
    KaSimTRCCard refCard(refBus);
    KaPortBus* saved = kaPortBus();
    kaSetPortBus(&refBus);
    int code = -1;
    {
      KaDACTRC dac;
      if (dac.value(channel, volts) == 1) code = refCard.dacCode(channel);
    }
    kaSetPortBus(saved);
    return code;
  }
};

TEST_F(TrcArm, OnAnUncalibratedCardConstructionPresetsTheCountersAndMarksTheCard) {
  // A count that differs from the pose to be established, so that the preset check below shows the
  // counter was really loaded.
  trc.setJointCount(0, 17);
  ASSERT_FALSE(trc.calibrated());
  auto arm = make();
  ASSERT_EQ(1, arm->flag());
  EXPECT_TRUE(trc.calibrated());
  EXPECT_EQ(1, arm->calibrationCheck());
  for (int j = 0; j < 6; j++) EXPECT_EQ(trc.jointPreset(j), trc.jointCount(j)) << j;
  float q[6];
  ASSERT_EQ(1, arm->jointPosition(q));
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, q[i]) << i;
  EXPECT_FALSE(trc.armPower());
  EXPECT_TRUE(trc.handClose());
  EXPECT_FALSE(trc.handOpen());
  // Null is the normal answer here, on an arm whose flag() is 1, and not a sign of failure.
  EXPECT_EQ(nullptr, arm->GetBoard());
}

TEST_F(TrcArm, TheCalibrationBitKeepsTheCountsAcrossTwoInterfaceObjects) {
  int preset[6];
  {
    auto first = make();
    ASSERT_EQ(1, first->flag());
    for (int j = 0; j < 6; j++) preset[j] = trc.jointPreset(j);
    trc.addJointCounts(0, 1000);
    trc.addJointCounts(1, -400);
  }
  ASSERT_TRUE(trc.calibrated());
  auto second = make();
  ASSERT_EQ(1, second->flag());
  EXPECT_EQ(preset[0] + 1000, trc.jointCount(0));
  EXPECT_EQ(preset[1] - 400, trc.jointCount(1));
  float q[6];
  ASSERT_EQ(1, second->jointPosition(q));
  // 1000 counts are one motor turn on joint 1, about -0.100 rad; on joint 2 a turn is 800 counts,
  // so -400 is half a turn, about -0.029 rad.
  EXPECT_NEAR(kTwoPi / -62.61, q[0], 1e-6);
  EXPECT_NEAR(-400 * kTwoPi / 800 / 107.36, q[1], 1e-6);
  float dq[6];
  // The estimate has to start from the pose found at construction. Starting from angle 0, the 0.1
  // rad on joint 1 would show up as roughly 9.6 rad/s.
  ASSERT_EQ(1, second->jointVelocity(q, dq));
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, dq[i]) << i;
  // zero() on a calibrated card keeps the counts as well.
  ASSERT_EQ(1, second->zero());
  EXPECT_EQ(preset[0] + 1000, trc.jointCount(0));
  EXPECT_TRUE(trc.calibrated());
}

TEST_F(TrcArm, PositionsFromEncoderCounts) {
  auto arm = make();
  const double q4 = 300 * kTwoPi / 1000 / 76.01;
  const struct Case {
    int joint, delta;
    double q[6];
  } cases[] = {
      {0, 1000, {kTwoPi / -62.61, 0, 0, 0, 0, 0}},
      {1, 800, {0, kTwoPi / 107.36, 0, 0, 0, 0}},
      {3, 300, {0, 0, 0, q4, -kC45 * q4, -(kC46 * q4 + kC56 * (-kC45 * q4))}},
      {5, -250, {0, 0, 0, 0, 0, -250 * kTwoPi / 1000 / 76.73}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("joint " + std::to_string(c.joint) + " delta " + std::to_string(c.delta));
    trc.addJointCounts(c.joint, c.delta);
    float q[6];
    ASSERT_EQ(1, arm->jointPosition(q));
    for (int i = 0; i < 6; i++) EXPECT_NEAR(c.q[i], q[i], 1e-7 + 1e-6 * fabs(c.q[i])) << "q[" << i << "]";
    // zero() keeps the counts on a calibrated card, so the motion is undone by hand before the
    // next case.
    trc.addJointCounts(c.joint, -c.delta);
  }
}

// Each row is the torque after the wrist transform times a gain per joint, limited to 10 V either
// way. For example, 100 on joint 1 gives -9.15 V, while 1000 would give -91.5 V and stops at -10
// V.
TEST_F(TrcArm, TorquesBecomeAmplifierVolts) {
  auto arm = make();
  const struct Case {
    float tau[6];
    float volts[6];
  } cases[] = {
      {{0, 0, 0, 0, 0, 1}, {0, 0, 0, (float)(kC46t * 0.4932945), (float)(-kC56 * 0.52142), 0.4886656f}},
      {{100, 0, 0, 0, 0, 0}, {-9.147703f, 0, 0, 0, 0, 0}},
      {{0, 40, -20, 0, 0, 0}, {0, 40 * 0.0533474f, 20 * 0.1066749f, 0, 0, 0}},
      {{1000, -1000, 0, 0, 0, 0}, {-10, -10, 0, 0, 0, 0}},  // limited to the amplifier range
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    float tau[6];
    for (int i = 0; i < 6; i++) tau[i] = c.tau[i];
    ASSERT_EQ(1, arm->jointForce(tau));
    for (int ch = 0; ch < 6; ch++) {
      // Comparing codes checks the torque scaling exactly, without restating how the driver turns
      // volts into a code.
      EXPECT_EQ(codeFor(ch, c.volts[ch]), trc.dacCode(ch))
          << "channel " << ch << " for " << c.volts[ch] << " V";
      // What the amplifier sees: the command within the DAC's offset and step.
      EXPECT_NEAR(c.volts[ch], trc.dacVolts(ch), 0.02f) << "channel " << ch;
    }
  }
}

// The estimate follows dq = K * (q - previous q) + B * previous dq. With T = 1 / rate, both rows
// fit K = 200 / (2 + 100 T) and B = (2 - 100 T) / (2 + 100 T). At 1000 Hz a step of 0.01 rad gives
// 0.952 rad/s and then 0.862; at 100 Hz it gives 0.667 and then 0.222. The counters never move, so
// the angles passed in are what is differentiated.
TEST_F(TrcArm, VelocityStepResponse) {
  const struct Case {
    int rate;
    double K, B;
  } cases[] = {{1000, 200 / 2.1, 1.9 / 2.1}, {100, 200.0 / 3, 1.0 / 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto arm = make(c.rate);
    float q[6] = {0, 0, 0, 0, 0, 0}, dq[6];
    q[0] = 0.01f;
    q[4] = -0.02f;
    ASSERT_EQ(1, arm->jointVelocity(q, dq));
    EXPECT_NEAR(0.01 * c.K, dq[0], 1e-5);
    EXPECT_NEAR(-0.02 * c.K, dq[4], 1e-5);
    EXPECT_EQ(0.0f, dq[1]);
    // Holding still, the estimate decays as B^k.
    for (int k = 1; k <= 5; k++) {
      ASSERT_EQ(1, arm->jointVelocity(q, dq));
      EXPECT_NEAR(0.01 * c.K * pow(c.B, k), dq[0], 1e-5) << "tick " << k;
    }
  }
}

// Row order matters: handClose follows handOpen and powerOff follows powerOn, so each has an
// earlier state to undo. A bitsSet of 0 leaves just the cleared bits to check.
TEST_F(TrcArm, DiscreteOutputsAndStatus) {
  auto arm = make();
  const struct Case {
    const char* name;
    int (KaIPBoardTRC::*op)();
    int result;
    int bitsSet, bitsClear;
  } cases[] = {
      {"powerOn", &KaIPBoardTRC::powerOn, 1, 0x01, 0},
      {"handOpen", &KaIPBoardTRC::handOpen, 1, 0x04, 0x02},
      {"handClose", &KaIPBoardTRC::handClose, 1, 0x02, 0x04},
      {"powerOff", &KaIPBoardTRC::powerOff, 1, 0, 0x01},
      {"calibrationSet", &KaIPBoardTRC::calibrationSet, 1, 0x40, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, ((*arm).*c.op)()) << c.name;
    EXPECT_EQ(c.bitsSet, trc.discreteOut() & c.bitsSet) << c.name;
    EXPECT_EQ(0, trc.discreteOut() & c.bitsClear) << c.name;
  }
  EXPECT_EQ(1, arm->thermostat());
  // One raised bit is enough to turn the answer from 1 to 0.
  trc.setThermostat(1 << 4);
  EXPECT_EQ(0, arm->thermostat());
  trc.setThermostat(0);
  EXPECT_EQ(1, arm->thermostat());
  trc.setCalibrated(false);
  EXPECT_EQ(0, arm->calibrationCheck());
}

TEST_F(TrcArm, ZeroKeepsPowerAndHandThroughTheConverterReset) {
  auto arm = make();
  // Construction leaves power off and the hand closed, so both are switched away from that first;
  // a zero() that fell back to those states would then be noticed.
  ASSERT_EQ(1, arm->powerOn());
  ASSERT_EQ(1, arm->handOpen());
  ASSERT_EQ(1, arm->zero());
  EXPECT_TRUE(trc.armPower());
  EXPECT_TRUE(trc.handOpen());
  EXPECT_FALSE(trc.converterInReset());
}

TEST_F(TrcArm, DestructionLeavesZeroVoltsAndPowerOffButKeepsTheCalibration) {
  {
    auto arm = make();
    ASSERT_EQ(1, arm->powerOn());
    float tau[6] = {50, -50, 20, 1, 1, 1};
    ASSERT_EQ(1, arm->jointForce(tau));
    ASSERT_NE(codeFor(0, 0.0f), trc.dacCode(0));
  }
  // The code for 0 V is looked up per channel, and the loop includes channels 6 and 7, which carry
  // no joint torque.
  for (int ch = 0; ch < 8; ch++) EXPECT_EQ(codeFor(ch, 0.0f), trc.dacCode(ch)) << ch;
  EXPECT_FALSE(trc.armPower());
  EXPECT_TRUE(trc.calibrated());
  EXPECT_TRUE(trc.handClose());
}

TEST_F(TrcArm, GripperAndBaseOpenTheSecondEncoderAndReportSuccess) {
  pc.setCount(0, 1234);
  auto arm = make(1000, 1, 1);
  ASSERT_EQ(1, arm->flag());
  EXPECT_EQ(0, pc.count(0));  // zeroed with the uncalibrated card
  float q[6], dq[6], g[1] = {3}, tau[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(1, arm->jointPosition(q));
  EXPECT_EQ(1, arm->jointVelocity(q, dq));
  EXPECT_EQ(1, arm->jointForce(tau));
  EXPECT_EQ(1, arm->gripperPosition(g));
  EXPECT_EQ(1, arm->gripperVelocity(g, g));
  EXPECT_EQ(1, arm->gripperForce(g));
  // The gripper calls report success but leave the array alone, unlike the ServoToGo interface,
  // which returns 0 and writes zeros.
  EXPECT_EQ(3.0f, g[0]);
}

TEST_F(TrcArm, WithoutAnArmConstructionIsRefused) {
  testing::internal::CaptureStdout();
  KaIPBoardTRC arm(1000, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID);
  fflush(stdout);
  EXPECT_EQ("Error: invalid armID = -1\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, arm.flag());
  float tau[6] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(0, arm.powerOn());
  EXPECT_EQ(0, arm.calibrationSet());
  EXPECT_EQ(0, arm.jointForceArm(tau));
  EXPECT_EQ(0, arm.handOpen());
  EXPECT_FALSE(trc.calibrated());  // the card was never touched
  // The operations above return 0 without an arm, but zero() and Initialize() assert, so they are
  // run in a death test's child process.
  EXPECT_DEATH(arm.zero(), literal("armID_ != KA_EMPTY_ID"));
  EXPECT_DEATH(arm.Initialize(), literal("armID_ != KA_EMPTY_ID"));
}

}  // namespace
