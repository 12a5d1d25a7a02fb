// The servo runtime with a recording arm interface in place of the boards,
// on unpaced simulated time, with this test as the console and the logger.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "KaRuntimeTexts.h"
#include "RuntimeFixture.h"
#include "network/KaServerSocket.h"
#include "runtime/arm3.h"
#include "sim/KaSimTime.h"

#include "support/AllocationCounter.h"

namespace {

const double kHalfPi = 1.5707963267948966;

// --- joints --------------------------------------------------------------

struct MappingCase {
  float j3;  // arm joint 3 as the arm reports it
};

TEST_F(Runtime, GetPosMapsJoints235AndTakesHalfPiOffJoint3InDouble) {
  init(500);
  const MappingCase cases[] = {{static_cast<float>(kHalfPi)}, {1.0f}, {0.0f}, {-2.5f}, {3.1f}};
  for (const MappingCase& c : cases) {
    setPositions(0.11f, 0.22f, c.j3, 0.44f, 0.55f, 0.66f);
    float q[3], r[3];
    GetPosAll(q, r);
    EXPECT_EQ(q[0], 0.22f);
    EXPECT_EQ(q[1], static_cast<float>(static_cast<double>(c.j3) - kHalfPi)) << "joint 3 = " << c.j3;
    EXPECT_EQ(q[2], 0.55f);
    EXPECT_EQ(r[0], 0.11f);
    EXPECT_EQ(r[1], 0.44f);
    EXPECT_EQ(r[2], 0.66f);
  }
  // Joint 3 at pi/2 is the three-joint arm's zero (up to the float rounding
  // of pi/2 itself).
  setPositions(0, 0, static_cast<float>(kHalfPi), 0, 0, 0);
  float q[3];
  GetPos(q);
  EXPECT_NEAR(q[1], 0.0f, 1e-7f);
}

TEST_F(Runtime, GetVelPassesVelocitiesUnmappedAndHandsTheArmTheLastPositionsRead) {
  init(500);
  setPositions(1, 2, 3, 4, 5, 6);
  float q[3];
  GetPos(q);
  setPositions(9, 9, 9, 9, 9, 9);  // the arm has moved since; GetVel must not read
  setVelocities(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f);
  float dq[3], dr[3];
  GetVelAll(dq, dr);
  EXPECT_EQ(arm.positionCalls, 1);
  EXPECT_EQ(arm.velocityCalls, 1);
  for (int i = 0; i < 6; i++) EXPECT_EQ(arm.velocityQ[i], i + 1.0f) << "joint " << i + 1;
  EXPECT_EQ(dq[0], 0.2f);
  EXPECT_EQ(dq[1], 0.3f);  // no offset on a velocity
  EXPECT_EQ(dq[2], 0.5f);
  EXPECT_EQ(dr[0], 0.1f);
  EXPECT_EQ(dr[1], 0.4f);
  EXPECT_EQ(dr[2], 0.6f);
}

struct LockCase {
  const char* name;
  float pos[6];
  float vel[6];
  float tau[6];  // what reaches jointForce for t = {7, 8, 9}
};

TEST_F(Runtime, SetTorqueHoldsJoints146WithItsOwnGainsFromTheLastReads) {
  init(500);
  const LockCase cases[] = {
      {"at rest", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 7, 8, 0, 9, 0}},
      {"joint 1 at 0.01", {0.01f, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {-16, 7, 8, 0, 9, 0}},
      {"joint 4 at 0.5 rad/s", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0.5f, 0, 0}, {0, 7, 8, -30, 9, 0}},
      // -400 x 0.1f + 40 is 0 in float arithmetic, -6e-7 in double.
      {"joint 6 displaced and moving",
       {0, 0, 0, 0, 0, 0.1f},
       {0, 0, 0, 0, 0, -1},
       {0, 7, 8, 0, 9, static_cast<float>(-400.0 * 0.1f + 40.0)}},
      {"all three",
       {0.02f, 5, 5, -0.1f, 5, 0.25f},
       {1, 5, 5, 2, 5, -0.5f},
       {static_cast<float>(-1600.0 * 0.02f - 80.0), 7, 8, static_cast<float>(-900.0 * -0.1f - 120.0), 9,
        static_cast<float>(-400.0 * 0.25f + 20.0)}},
  };
  for (const LockCase& c : cases) {
    memcpy(arm.position, c.pos, sizeof(c.pos));
    memcpy(arm.velocity, c.vel, sizeof(c.vel));
    float q[3], dq[3];
    GetPos(q);
    GetVel(dq);
    int reads = arm.positionCalls + arm.velocityCalls;
    const float t[3] = {7, 8, 9};
    SetTorque(t);
    EXPECT_EQ(arm.positionCalls + arm.velocityCalls, reads) << c.name << ": SetTorque read the arm";
    for (int i = 0; i < 6; i++) EXPECT_EQ(arm.tau[i], c.tau[i]) << c.name << ", joint " << i + 1;
  }
}

TEST_F(Runtime, SetTorqueAllWritesTheSixValuesAsGiven) {
  init(500);
  setPositions(0.5f, 0, 0, 0.5f, 0, 0.5f);  // would give locking torques
  setVelocities(1, 0, 0, 1, 0, 1);
  float q[3], dq[3];
  GetPos(q);
  GetVel(dq);
  const float t[3] = {1.5f, -2.5f, 3.5f};
  const float u[3] = {-4.5f, 5.5f, -6.5f};
  SetTorqueAll(t, u);
  const float expect[6] = {-4.5f, 1.5f, -2.5f, 5.5f, 3.5f, -6.5f};
  for (int i = 0; i < 6; i++) EXPECT_EQ(arm.tau[i], expect[i]) << "joint " << i + 1;
}

TEST_F(Runtime, GripperZeroOpensAnyOtherValueCloses) {
  init(500);
  const struct { int value, opens, closes; } cases[] = {{0, 1, 0}, {1, 0, 1}, {-1, 0, 1}, {42, 0, 1}};
  for (const auto& c : cases) {
    int open = arm.handOpen, close = arm.handClose;
    Gripper(c.value);
    EXPECT_EQ(arm.handOpen - open, c.opens) << "Gripper(" << c.value << ")";
    EXPECT_EQ(arm.handClose - close, c.closes) << "Gripper(" << c.value << ")";
  }
}

TEST_F(Runtime, SensorReadsCopyOutOnlyOnSuccess) {
  init(500);
  float f[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(GetForceSensor(), 0);
  EXPECT_EQ(GetForce(f), 0);
  EXPECT_EQ(ZeroForce(), 0);
  EXPECT_EQ(f[0], -1);

  arm.forceSensor = 1;
  arm.forceResult = 0;
  for (int i = 0; i < 6; i++) arm.force[i] = i + 0.5f;
  EXPECT_NE(GetForceSensor(), 0);
  EXPECT_EQ(GetForce(f), 0);  // the sensor wrote values, then failed
  for (int i = 0; i < 6; i++) EXPECT_EQ(f[i], -1) << "channel " << i;
  EXPECT_EQ(ZeroForce(), 0);
  arm.forceResult = 1;
  EXPECT_EQ(GetForce(f), 1);
  for (int i = 0; i < 6; i++) EXPECT_EQ(f[i], i + 0.5f) << "channel " << i;
  EXPECT_EQ(ZeroForce(), 1);

  float a[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(GetAccelSensor(), 0);
  EXPECT_EQ(GetAccel(a), 0);
  arm.accelSensor = 1;
  arm.accelResult = 1;
  for (int i = 0; i < 6; i++) arm.accel[i] = -i - 0.25f;
  EXPECT_NE(GetAccelSensor(), 0);
  EXPECT_EQ(GetAccel(a), 1);
  for (int i = 0; i < 6; i++) EXPECT_EQ(a[i], -i - 0.25f) << "channel " << i;
  EXPECT_EQ(ZeroAccel(), 1);

  EncoderReset();
  EXPECT_EQ(arm.zero, 1);
}

// --- lifecycle -----------------------------------------------------------

TEST_F(Runtime, InitManipulatorListensOnBothPortsAndPowersOnOnlyOnceBothCompanionsAreIn) {
  int builtBeforeGather = -1, poweredBeforeGather = -1, gatherPortOpen = -1;
  peers.beforeGather([&] {
    sleepMs(50);
    builtBeforeGather = arm.built;
    poweredBeforeGather = arm.powerOn;
    gatherPortOpen = listening(testPorts().gather());
  });
  init(250);
  EXPECT_EQ(builtBeforeGather, 1);
  EXPECT_EQ(poweredBeforeGather, 0);
  EXPECT_EQ(gatherPortOpen, 1);  // already open while the console was connecting
  EXPECT_EQ(arm.servoRate, 250);
  EXPECT_EQ(arm.powerOn, 1);
  EXPECT_EQ(GetTime(), 0.0f);
  WaitNextTick();
  WaitNextTick();
  EXPECT_FLOAT_EQ(GetTime(), 2.0f / 250);
}

TEST_F(Runtime, WithoutItsPortsTheRuntimeReportsAndServosWithoutChannels) {
  KaServerSocket takenUser(testPorts().command()), takenGather(testPorts().gather());
  ASSERT_EQ(takenUser.flag(), 1);
  ASSERT_EQ(takenGather.flag(), 1);
  ::testing::internal::CaptureStderr();
  InitManipulator(500);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("server: can't create serverUser error"), std::string::npos) << err;
  EXPECT_NE(err.find("server: can't create serverGather error"), std::string::npos) << err;
  EXPECT_EQ(arm.powerOn, 1);
  char line[16];
  EXPECT_EQ(RecvUserMessage(line, sizeof(line)), 0);
  ::testing::internal::CaptureStdout();
  GatherStart(1, "nowhere.mat");
  float q[3] = {0, 0, 0};
  EXPECT_EQ(SetGatherMessage(0, q, q), 1);
  int forces = arm.forceCalls;
  for (int k = 0; k < 10; k++) {
    SetTorque(q);
    WaitNextTick();
  }
  EXPECT_EQ(captured(), "error: GatherStart(): write error\n");
  EXPECT_EQ(arm.forceCalls - forces, 10);
}

TEST_F(Runtime, ShutDownPowersOffCommandsZeroTorqueAndReleasesEverythingOnce) {
  init(500);
  const float t[3] = {5, 6, 7};
  SetTorque(t);
  ShutDown();
  EXPECT_EQ(arm.powerOff, 1);
  EXPECT_LT(arm.powerOffAt, arm.lastForceAt);
  EXPECT_LT(arm.lastForceAt, arm.destroyedAt);
  for (int i = 0; i < 6; i++) EXPECT_EQ(arm.tau[i], 0.0f) << "joint " << i + 1;
  EXPECT_EQ(arm.destroyed, 1);
  EXPECT_FALSE(listening(testPorts().command()));
  EXPECT_FALSE(listening(testPorts().gather()));
  ShutDown();
  EXPECT_EQ(arm.powerOff, 1);
  EXPECT_EQ(arm.destroyed, 1);
}

// Every call after the runtime has gone: nothing may reach the released arm,
// sockets or buffers (the sanitizer build makes a touch fatal).
// After a stop the program did not ask for, WaitNextTick ends the program:
// `wait` 0 leaves it out.
void expectEveryCallHarmless(int wait = 1) {
  int forces = arm.forceCalls, positions = arm.positionCalls, velocities = arm.velocityCalls;
  float q[3] = {-7, -7, -7}, r[3] = {-7, -7, -7}, s[6] = {-7, -7, -7, -7, -7, -7};
  GetPos(q);
  GetPosAll(q, r);
  GetVel(q);
  GetVelAll(q, r);
  SetTorque(q);
  SetTorqueAll(q, r);
  Gripper(0);
  Gripper(1);
  EncoderReset();
  EXPECT_EQ(q[0], -7);
  EXPECT_EQ(r[2], -7);
  EXPECT_EQ(GetForceSensor(), 0);
  EXPECT_EQ(GetForce(s), 0);
  EXPECT_EQ(ZeroForce(), 0);
  EXPECT_EQ(GetAccelSensor(), 0);
  EXPECT_EQ(GetAccel(s), 0);
  EXPECT_EQ(ZeroAccel(), 0);
  EXPECT_EQ(s[5], -7);
  float got[3] = {-7, -7, -7}, gotU[3] = {-7, -7, -7};
  GetCommandedTorque(got, gotU);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(got[i] == 0.0f && gotU[i] == 0.0f) << "the arm has no torque";
  char line[8] = "x";
  EXPECT_EQ(RecvUserMessage(line, sizeof(line)), 0);
  ::testing::internal::CaptureStdout();
  GatherStart(2, "late.mat");
  EXPECT_EQ(SetGatherMessage(1, q, r), 0);
  if (wait) WaitNextTick();
  ShutDown();
  EXPECT_EQ(captured(), "");
  EXPECT_EQ(arm.forceCalls, forces);
  EXPECT_EQ(arm.positionCalls, positions);
  EXPECT_EQ(arm.velocityCalls, velocities);
  EXPECT_EQ(arm.handOpen + arm.handClose + arm.zero, 0);
}

TEST(RuntimeNotStarted, EveryFunctionReturnsZeroOrDoesNothing) {
  resetArm();
  expectEveryCallHarmless();
  EXPECT_EQ(GetTime(), 0.0f);
  EXPECT_EQ(arm.built, 0);
}

TEST(RuntimeNotStarted, NonPositiveRateIsAProgrammingError) { EXPECT_DEATH(InitManipulator(0), "rate > 0"); }

TEST_F(Runtime, TwoMissedTicksPrintTheOverrunAndShutTheRuntimeDown) {
  init(1000);
  WaitNextTick();
  const float t[3] = {1, 2, 3};
  SetTorque(t);
  kaSimTime().advance(3.5e-3);  // the loop ran three and a half periods late
  ::testing::internal::CaptureStdout();
  WaitNextTick();
  EXPECT_EQ(captured(), "servo rate too fast!: +2 ticks\n");
  EXPECT_EQ(arm.powerOff, 1);
  EXPECT_EQ(arm.destroyed, 1);
  for (int i = 0; i < 6; i++) EXPECT_EQ(arm.tau[i], 0.0f) << "joint " << i + 1;
  expectEveryCallHarmless(0);
}

// The servo timer starts once the run's set-up is over: however long the
// power-on, the thread or the memory lock take, the first tick is a whole
// period after InitManipulator returns, at any rate.
TEST_F(Runtime, TheFirstTickIsAWholePeriodAfterInitManipulatorHoweverLongTheSetUpTook) {
  arm.atPowerOn = [] { kaSimTime().advance(8e-3); };
  ::testing::internal::CaptureStdout();
  init(8000);
  const double started = kaSimTime().now();
  WaitNextTick();
  EXPECT_NEAR(kaSimTime().now() - started, 1.0 / 8000, 1e-9);
  for (int i = 0; i < 3; i++) WaitNextTick();
  const std::string out = captured();
  EXPECT_EQ(out.find("too fast"), std::string::npos) << out;
  EXPECT_EQ(arm.destroyed, 0) << out;
  EXPECT_NEAR(GetTime(), 4.0 / 8000, 1e-6) << "time counts from the timer's start";
}

// ServoPrintf goes through the runtime's texts, in order with the runtime's
// own, cut to a slot; without a run it prints at once.
TEST_F(Runtime, ServoPrintfQueuesTheTextWithTheRuntimesOwnAndPrintsAtOnceWithoutARun) {
  init(1000);
  ::testing::internal::CaptureStdout();
  ServoPrintf("tick %d of %s\n", 3, "the loop");
  GatherStart(0, "none.mat");
  const int longest = KaRuntimeTexts::kTextBytes - 1;
  ServoPrintf("%s\n", std::string(longest + 100, 'x').c_str());
  const std::string out = captured();
  EXPECT_EQ(out.find("tick 3 of the loop\nerror: GatherStart(): invalid gather duration(0)\n"), 0u) << out;
  EXPECT_NE(out.find(std::string(longest, 'x')), std::string::npos) << out;
  EXPECT_EQ(out.find(std::string(longest + 1, 'x')), std::string::npos) << "cut to a slot";
  ShutDown();
  ::testing::internal::CaptureStdout();
  ServoPrintf("after the run %d\n", 7);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "after the run 7\n");
}

TEST_F(Runtime, AfterShutDownALoopThatGoesOnWaitingKeepsTheServoPeriod) {
  init(1000);
  WaitNextTick();
  ShutDown();
  double before = kaSimTime().now();
  WaitNextTick();
  EXPECT_NEAR(kaSimTime().now() - before, 1e-3, 1e-9);
}

TEST_F(Runtime, OneMissedTickIsAnOverrunTooAndATickInTimeIsNot) {
  init(1000);
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 5; i++) WaitNextTick();
  kaSimTime().advance(2.5e-3);  // one tick missed
  WaitNextTick();
  EXPECT_EQ(captured(), "servo rate too fast!: +1 ticks\n");
  EXPECT_EQ(arm.destroyed, 1);
}

// A stop signal ends the program at its next tick, the arm safe first.
void onTermAfterShutDown(int) {
  // Two power-offs: the stop prepared at start-up, and the shutdown's.
  bool safe = arm.powerOff == 2 && arm.destroyed == 1 && arm.powerOffAt < arm.lastForceAt;
  for (int i = 0; i < 6; i++) safe = safe && arm.tau[i] == 0.0f;
  const char* text = safe ? "arm safe\n" : "arm NOT safe\n";
  if (write(2, text, strlen(text)) < 0) _exit(2);
  _exit(safe ? 0 : 1);
}

// Runs a few ticks, then takes the signal between two ticks.
void runUntilSignal(int signo) {
  signal(signo, onTermAfterShutDown);  // what the program had before
  Companions peers;
  startRuntime(peers, 500);
  const float t[3] = {10, 20, 30};
  float q[3], dq[3];
  for (int i = 0; i < 3; i++) {
    GetPos(q);
    GetVel(dq);
    SetTorque(t);
    WaitNextTick();
  }
  raise(signo);                     // caught by the runtime: the loop goes on to its tick
  if (arm.powerOff != 1) _exit(3);  // only the stop prepared at start-up
  GetPos(q);
  SetTorque(t);
  WaitNextTick();
  _exit(4);  // not reached
}

TEST(RuntimeSignals, StopSignalAtTheNextTickLeavesZeroTorqueAndPowerOffThenEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runUntilSignal(SIGINT), ::testing::ExitedWithCode(0), "arm safe");
  EXPECT_EXIT(runUntilSignal(SIGTERM), ::testing::ExitedWithCode(0), "arm safe");
}

TEST_F(Runtime, TheServoPathAllocatesNothing) {
  init(500);
  GatherStart(90, "burst.mat");
  ASSERT_GE(gather.next(), 0);
  const long before = allocationCount();
  for (int k = 0; k < 1000; k++) {
    if (k % 2 == 0) gather.out->flush(KA_MSG_GATHER_SAMPLE);
    recordingTick();
  }
  EXPECT_EQ(allocationCount() - before, 0);
}

}  // namespace
