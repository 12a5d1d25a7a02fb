// The ServoToGo arm interface on the simulated board.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <string>

#include "ArmRig.h"
#include "driver/KaIPBoardSTG.h"
#include "driver/ServoToGo.h"

namespace {

// Drives the ServoToGo arm interface from both ends: encoder counts set on the simulated board
// come back as joint angles and velocities, and joint torques come back as DAC counts. The fixture
// takes its installed bus and simulated time from ArmRig, so make() belongs inside a test body,
// where the returned pointer also dies, before TearDown restores the previous bus. Angles are
// measured from the board's counters, which zero() clears, so the position and velocity cases zero
// first. Refused ids and an empty bus are tested on objects that exist but report themselves
// unusable.
class StgArm : public ArmRig {
protected:
  std::unique_ptr<KaIPBoardSTG> make(int rate = 1000) {
    return std::unique_ptr<KaIPBoardSTG>(
        new KaIPBoardSTG(rate, 1, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID));
  }
  // The signed count the board's DAC of `axis` holds (code 0x1000 is 0 V).
  int dacCount(int axis) { return 0x1000 - stg.dacCode(axis); }
};

TEST_F(StgArm, ConstructionKeepsTheCountersAndZeroMakesThePresentPoseAngleZero) {
  stg.setCount(0, 1234);
  auto arm = make();
  ASSERT_EQ(1, arm->flag());
  float q[6];
  ASSERT_EQ(1, arm->jointPosition(q));
  // A motor turn is 1000 counts and the gear ratio is negative, so the two minus signs cancel:
  // 1234 counts read as about +0.124 rad.
  EXPECT_NEAR(1234 * -kTwoPi / 1000 / -62.61, q[0], 1e-6);
  // The arm holds still: no velocity, although it is away from angle 0.
  float dq[6];
  ASSERT_EQ(1, arm->jointVelocity(q, dq));
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, dq[i]) << i;

  ASSERT_EQ(1, arm->zero());
  for (int axis = 0; axis < 6; axis++) EXPECT_EQ(0, stg.count(axis)) << axis;
  ASSERT_EQ(1, arm->jointPosition(q));
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, q[i]) << i;
}

TEST_F(StgArm, PositionsFromEncoderCounts) {
  auto arm = make();
  ASSERT_EQ(1, arm->zero());
  // 300 counts turn joint 4 by about -0.0248 rad. Through the coupling joint 5 then moves by about
  // +0.000345 rad, and joint 6, which follows both, by about -0.000386 rad.
  const double q4 = 300 * -kTwoPi / 1000 / 76.01;
  struct Case {
    int axis;
    long count;
    double q[6];
  } cases[] = {
      {0, 1, {-kTwoPi / 1000 / -62.61, 0, 0, 0, 0, 0}},
      {1, 800, {0, -kTwoPi / 107.36, 0, 0, 0, 0}},
      {3, 300, {0, 0, 0, q4, -kC45 * q4, -(kC46 * q4 + kC56 * (-kC45 * q4))}},
      {0, -5000, {-5000 * -kTwoPi / 1000 / -62.61, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("axis " + std::to_string(c.axis) + " count " + std::to_string(c.count));
    // setCount() changes one axis and leaves the others, so without this the 300 counts of the
    // wrist case would still bend joints 4 to 6 in the case after it.
    arm->zero();
    stg.setCount(c.axis, c.count);
    float q[6];
    ASSERT_EQ(1, arm->jointPosition(q));
    for (int i = 0; i < 6; i++) EXPECT_NEAR(c.q[i], q[i], 1e-7 + 1e-6 * fabs(c.q[i])) << "q[" << i << "]";
  }
  // The table repeats the conversion formula, so the direction is pinned on its own: a positive
  // count on axis 0 is a positive angle.
  EXPECT_GT(cases[0].q[0], 0.0);
}

// The wrist transform runs before the scaling, which is why a torque on joint 6 alone also reaches
// axes 3 and 4. The limits are uneven because the code is 0x1000 minus the count: -4095 gives code
// 8191 and 4096 gives code 0. The 1e30 row needs the limit applied before the conversion to an
// integer, since a float that large does not fit in an int.
TEST_F(StgArm, TorquesBecomeTruncatedDacCounts) {
  auto arm = make();
  const struct Case {
    float tau[6];
    int counts[6];
  } cases[] = {
      {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, -19, 89}},
      {{100, 0, 0, 0, 0, 0}, {-1837, 0, 0, 0, 0, 0}},
      {{0, -50, 20, 0, 0, 0}, {0, -1075, -629, 0, 0, 0}},
      {{1000, -1000, 0, 0, 0, 0}, {-4095, -4095, 0, 0, 0, 0}},  // limited to the DAC range
      {{-1000, 0, -1000, 0, 0, 0}, {4096, 0, 4096, 0, 0, 0}},
      {{1e30f, -1e30f, NAN, 0, 0, 0}, {-4095, -4095, 0, 0, 0, 0}},  // no full scale for a NaN
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    float tau[6];
    // jointForce() writes the transformed torques back into its argument, so it gets a copy of the
    // constant row.
    for (int i = 0; i < 6; i++) tau[i] = c.tau[i];
    ASSERT_EQ(1, arm->jointForce(tau));
    for (int axis = 0; axis < 6; axis++) EXPECT_EQ(c.counts[axis], dacCount(axis)) << "axis " << axis;
    EXPECT_EQ(0, dacCount(6));
    EXPECT_EQ(0, dacCount(7));
  }
}

TEST_F(StgArm, DestructionLeavesEveryDacAtZeroVolts) {
  {
    auto arm = make();
    float tau[6] = {50, -50, 20, 1, 1, 1};
    ASSERT_EQ(1, arm->jointForce(tau));
    // Proves there is a voltage to remove; otherwise the check after destruction could pass on a
    // DAC that was never driven.
    ASSERT_NE(0, dacCount(0));
  }
  for (int axis = 0; axis < 8; axis++) EXPECT_EQ(0x1000, stg.dacCode(axis)) << axis;
}

TEST_F(StgArm, VelocityFollowsASteadyMotionAndRestartsAtZero) {
  auto arm = make(1000);
  ASSERT_EQ(1, arm->zero());
  // Joint 1's motor turning 5 counts a tick, 5000 counts (5 revolutions) a
  // second: the joint turns at 5 * 2 pi / 62.61 rad/s.
  const double speed = 5 * kTwoPi / 62.61;
  float q[6], dq[6];
  // The position is read before the velocity in each tick because jointVelocity() works on the
  // angles handed to it. The 300 ticks, 0.3 s at this rate, let the estimate settle to within 1e-4
  // of the true speed.
  for (int k = 1; k <= 300; k++) {
    stg.setCount(0, 5 * k);
    ASSERT_EQ(1, arm->jointPosition(q));
    ASSERT_EQ(1, arm->jointVelocity(q, dq));
  }
  EXPECT_NEAR(speed, dq[0], 1e-4 * speed);
  for (int i = 1; i < 6; i++) EXPECT_NEAR(0.0f, dq[i], 1e-6) << i;

  // zero() restarts the estimate: holding still after it reads no motion.
  ASSERT_EQ(1, arm->zero());
  // The angle has just dropped from about 0.15 rad (1500 counts) to 0. An estimate that still
  // remembered the old angle would report that jump as motion.
  ASSERT_EQ(1, arm->jointPosition(q));
  ASSERT_EQ(1, arm->jointVelocity(q, dq));
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, dq[i]) << i;
}

TEST_F(StgArm, OperationsTheBoardCannotDoSayNotImplementedWithABell) {
  auto arm = make();
  float a[6] = {0}, b[6] = {0};
  const struct Case {
    const char* text;
    int (*call)(KaIPBoardSTG&, float*, float*);
  } cases[] = {
      {"KaIPBoardSTG::thermostat() NOT IMPLEMENTED\n\a",
       [](KaIPBoardSTG& s, float*, float*) { return s.thermostat(); }},
      {"KaIPBoardSTG::calibrationCheck() NOT IMPLEMENTED\n\a",
       [](KaIPBoardSTG& s, float*, float*) { return s.calibrationCheck(); }},
      {"KaIPBoardSTG::calibrationSet() NOT IMPLEMENTED\n\a",
       [](KaIPBoardSTG& s, float*, float*) { return s.calibrationSet(); }},
      {"KaIPBoardSTG::jointForceBase() NOT IMPLEMENTED\n\a",
       [](KaIPBoardSTG& s, float* x, float*) { return s.jointForceBase(x); }},
      {"KaIPBoardSTG::jointForceBase() NOT IMPLEMENTED\n\a",
       [](KaIPBoardSTG& s, float* x, float* y) { return s.jointForceBase(x, y); }},
  };
  // The two jointForceBase() overloads print the same text, so each has its own row. The result is
  // checked after the capture ends, which keeps a failure message out of the captured text.
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    const int result = c.call(*arm, a, b);
    fflush(stdout);
    EXPECT_EQ(c.text, testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, result) << c.text;
  }
}

TEST_F(StgArm, PowerIsAlwaysGrantedAndTheGripperAndBaseGiveNothing) {
  auto arm = make();
  EXPECT_EQ(1, arm->powerOn());
  EXPECT_EQ(1, arm->powerOff());
  float g[1] = {5}, dg[1] = {5}, v[6] = {0};
  EXPECT_EQ(0, arm->gripperForce(g));
  EXPECT_EQ(0, arm->gripperPosition(g));
  EXPECT_EQ(0.0f, g[0]);
  // gripperPosition() returned 0 yet still wrote 0 into g, so the marker is set again to show that
  // gripperVelocity() writes both arrays itself.
  g[0] = 5;
  EXPECT_EQ(0, arm->gripperVelocity(g, dg));
  EXPECT_EQ(0.0f, g[0]);
  EXPECT_EQ(0.0f, dg[0]);
  EXPECT_EQ(0, arm->jointPositionBase(v));
  EXPECT_EQ(0, arm->jointVelocityBase(v, v));
}

TEST_F(StgArm, TheHandAndTheBoardDriverAreReachable) {
  auto arm = make();
  ServoToGo* board = arm->GetBoard();
  ASSERT_NE(nullptr, board);
  // Model and address are the ones ArmRig built its simulated board with, so the driver has found
  // that board.
  EXPECT_EQ(2, board->GetModel());
  EXPECT_EQ(0x2A0, board->GetAddr());
  EXPECT_EQ(1, arm->handOpen());
  EXPECT_TRUE(stg.handOpen());
  EXPECT_EQ(1, arm->handClose());
  EXPECT_FALSE(stg.handOpen());
}

TEST_F(StgArm, InvalidIdCombinationsAreRefusedWithTheirMessage) {
  const struct Case {
    int arm, base;
    const char* text;
  } cases[] = {
      {1, 2, "Error: invalid baseID = 2 && armID = 1\n"},
      {KA_EMPTY_ID, KA_EMPTY_ID, "Error: invalid baseID = -1 && armID = -1\n"},
      {KA_EMPTY_ID, 3, "Error: invalid baseID = 3 && armID = -1\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    KaIPBoardSTG arm(1000, c.arm, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, c.base);
    fflush(stdout);
    EXPECT_EQ(c.text, testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, arm.flag());
    float q[6] = {0}, tau[6] = {1, 1, 1, 1, 1, 1};
    // The result here follows the base id alone: 0 for the rows with a base, but 1 for the row
    // with neither id. A 1 from jointPosition() is therefore no sign that an arm was built; flag()
    // and armUsable() tell that.
    EXPECT_EQ(c.base != KA_EMPTY_ID ? 0 : 1, arm.jointPosition(q));
    EXPECT_EQ(0, arm.jointForce(tau));
    EXPECT_EQ(nullptr, arm.GetBoard());
    EXPECT_EQ(0, arm.handOpen());
    EXPECT_EQ(0, arm.armUsable());
    EXPECT_NE(std::string::npos, std::string(arm.armFailure()).find("not built")) << arm.armFailure();
  }
  // The board was never opened: its DIO directions are still the power-up ones.
  EXPECT_EQ(0, stg.portOutputMask(2));
}

// No board at 0x2A0: the board test fails and the arm is refused, where the
// driver's own Init would have ended the program.
TEST(StgArmWithoutBoard, NoBoardAnsweringMakesTheArmUnusableWithoutWritingAPort) {
  KaSimBus empty;
  KaPortBus* previous = kaPortBus();
  kaSetPortBus(&empty);
  // Tracing starts before the arm is built and is read after its scope closes, so accesses made by
  // the destructor are checked too.
  empty.traceOn();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    KaIPBoardSTG arm(1000, 1, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID);
    EXPECT_EQ(0, arm.armUsable());
    EXPECT_NE(std::string::npos, std::string(arm.armFailure()).find("no ServoToGo board found at 0x2A0"))
        << arm.armFailure();
  }
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("no ServoToGo board found")) << err;
  kaSetPortBus(previous);
  for (const KaSimAccess& a : empty.trace())
    EXPECT_TRUE(a.kind == KaSimAccess::IN8 || a.kind == KaSimAccess::IN16) << kaSimTraceText(empty.trace());
}

// A refused constructor still leaves an object, and these two calls assert on its ids instead of
// returning 0. Each object breaks one condition: withBase has a base that Initialize() rules out,
// and empty has neither of the ids zero() needs. EXPECT_DEATH runs the call in a child process, so
// the test itself goes on.
TEST_F(StgArm, InitializeAndZeroStopOnImpossibleIds) {
  testing::internal::CaptureStdout();
  KaIPBoardSTG withBase(1000, 1, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, 2);
  KaIPBoardSTG empty(1000, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID);
  testing::internal::GetCapturedStdout();
  EXPECT_DEATH(withBase.Initialize(), literal("baseID_ == KA_EMPTY_ID && armID_ != KA_EMPTY_ID"));
  // Without literal() the two bars would be read as regular expression alternation instead of as
  // text.
  EXPECT_DEATH(empty.zero(), literal("baseID_ != KA_EMPTY_ID || armID_ != KA_EMPTY_ID"));
}

}  // namespace
