// The servo runtime on the simulated rig publishes its ticks: what a reader
// of the ring sees while the control program servos, records, reads its
// force sensor, and when the run ends or overruns.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "Companions.h"
#include "arm3Internal.h"
#include "runtime/KaTelemetryReader.h"
#include "runtime/arm3.h"
#include "sim/KaSimRig.h"

namespace {

const double kHalfPi = 1.5707963267948966;

// Each test's ring has a name of its own (set before InitManipulator reads
// it), so parallel runs never share one.
class RuntimeTelemetry : public ::testing::Test {
protected:
  std::string name_;
  void SetUp() override {
    static int counter = 0;
    name_ = "/ka-test-runtime-ring-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    setenv("KA_TELEMETRY_NAME", name_.c_str(), 1);
    peers_.start();
    InitManipulator(1000);
    peers_.join();
  }
  void TearDown() override {
    ShutDown();
    unsetenv("KA_TELEMETRY_NAME");
    shm_unlink(name_.c_str());
  }
  void tick(const float t[3]) {
    float q[3], r[3], dq[3], dr[3];
    GetPosAll(q, r);
    GetVelAll(dq, dr);
    SetTorque(t);
    WaitNextTick();
  }
  Companions peers_;
};

TEST_F(RuntimeTelemetry, EachTickPublishesThePoseTheTorquesAndThePower) {
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name_.c_str()), 1);
  EXPECT_EQ(r.servoRate(), 1000u);
  EXPECT_EQ(r.writerPid(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(r.head(), 0u);

  const float pose[6] = {0.02f, -0.7f, 1.9f, 0.05f, -0.4f, 0.03f};
  kaSimRig().arm().setPose(pose);
  kaSimRig().advance(1e-3);
  const float t[3] = {5, -4, 1.5f};
  for (int i = 0; i < 10; i++) tick(t);
  ASSERT_EQ(r.head(), 10u);
  KaTelemetrySample s;
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_EQ(s.tick, 9u);
  EXPECT_FLOAT_EQ(s.time, 9.0f / 1000);
  EXPECT_EQ(s.status & ~KA_TELEMETRY_CLAMPED, KA_TELEMETRY_POWER);
  // The arm's own joint angles: joint 3 not counted from pi/2.
  float q[3], rr[3];
  GetPosAll(q, rr);
  const double tol = 2e-3;
  EXPECT_NEAR(s.q[1], q[0], tol);
  EXPECT_NEAR(s.q[2], q[1] + kHalfPi, tol);
  EXPECT_NEAR(s.q[4], q[2], tol);
  EXPECT_NEAR(s.q[0], rr[0], tol);
  // The torques written: the program's three, the runtime's hold of 1, 4, 6
  // (within the joint's ceiling: the pose set above starts them moving
  // fast).
  EXPECT_FLOAT_EQ(s.tau[1], 5);
  EXPECT_FLOAT_EQ(s.tau[2], -4);
  EXPECT_FLOAT_EQ(s.tau[4], 1.5f);
  auto held = [](double tau, double ceiling) {
    return tau > ceiling ? ceiling : tau < -ceiling ? -ceiling : tau;
  };
  EXPECT_NEAR(s.tau[0], held(-1600.0 * s.q[0] - 80.0 * s.dq[0], 222.9), 0.1);
  EXPECT_NEAR(s.tau[3], held(-900.0 * s.q[3] - 60.0 * s.dq[3], 44.4), 0.1);
  EXPECT_NEAR(s.tau[5], held(-400.0 * s.q[5] - 40.0 * s.dq[5], 45.5), 0.1);
  EXPECT_EQ((s.status & KA_TELEMETRY_CLAMPED) != 0,
            std::fabs(-900.0 * s.q[3] - 60.0 * s.dq[3]) > 44.4 ||
                std::fabs(-1600.0 * s.q[0] - 80.0 * s.dq[0]) > 222.9 ||
                std::fabs(-400.0 * s.q[5] - 40.0 * s.dq[5]) > 45.5);
}

TEST_F(RuntimeTelemetry, ARecordingAndASensorReadingShowInTheTicks) {
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name_.c_str()), 1);
  const float t[3] = {0, 0, 0};
  GatherStart(1, "unused.mat");
  float row[3] = {1, 2, 3};
  for (int i = 0; i < 3; i++) {
    SetGatherMessage(GetTime(), row, row);
    tick(t);
  }
  float f[6];
  const int haveForce = GetForce(f);
  tick(t);
  KaTelemetrySample s;
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_TRUE(s.status & KA_TELEMETRY_RECORDING);
  EXPECT_EQ(s.recordCount, 1000u);
  EXPECT_EQ(s.recorded, 3u);
  ASSERT_EQ(haveForce, 1) << "the rig has a force sensor";
  EXPECT_TRUE(s.status & KA_TELEMETRY_FORCE);
  for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(s.force[i], f[i]);
}

TEST_F(RuntimeTelemetry, TheEndOfARunIsItsLastSampleWithThePowerOffAndNoTorque) {
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name_.c_str()), 1);
  const float t[3] = {20, -15, 3};
  for (int i = 0; i < 3; i++) tick(t);
  ShutDown();
  EXPECT_EQ(r.state(), KA_TELEMETRY_ENDED);
  EXPECT_EQ(r.replaced(), 1);  // the name is free for the next run
  KaTelemetrySample s;
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_EQ(s.tick, 3u);
  EXPECT_EQ(s.status & (KA_TELEMETRY_POWER | KA_TELEMETRY_STOPPED | KA_TELEMETRY_OVERRUN),
            KA_TELEMETRY_STOPPED);
  for (int i = 0; i < 6; i++) EXPECT_EQ(s.tau[i], 0.0f);
}

TEST_F(RuntimeTelemetry, AnOverrunShowsInTheLastSample) {
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name_.c_str()), 1);
  const float t[3] = {20, -15, 3};
  tick(t);
  kaSimRig().advance(3.5e-3);
  ::testing::internal::CaptureStdout();
  tick(t);
  arm3FlushTexts(1000);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.state(), KA_TELEMETRY_ENDED);
  KaTelemetrySample s;
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_EQ(s.status & (KA_TELEMETRY_POWER | KA_TELEMETRY_STOPPED | KA_TELEMETRY_OVERRUN),
            KA_TELEMETRY_STOPPED | KA_TELEMETRY_OVERRUN);
  EXPECT_EQ(s.missed, 2u);
}

// Every torque reaches the arm within its joint's ceiling: the board's full
// scale (the torque that puts its converter at 10 V; figures from the
// amplifier calibration, 10 V / (volts per N m * 0.5)), or lower where
// KA_TORQUE_LIMITS says so. The ring shows what the arm got, flagged; the
// texts say it once; a torque within the ceiling passes untouched.
const float kStgFullScale[6] = {222.9f, 190.5f, 130.1f, 44.4f, 38.8f, 45.5f};

std::string holdTicks(void (*tick)(const float*), const float t[3], int n) {
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < n; i++) tick(t);
  arm3FlushTexts(1000);
  return ::testing::internal::GetCapturedStdout();
}

void plainTick(const float* t) {
  float q[3], r[3], dq[3], dr[3];
  GetPosAll(q, r);
  GetVelAll(dq, dr);
  SetTorque(t);
  WaitNextTick();
}

TEST_F(RuntimeTelemetry, TorquesBeyondTheBoardsFullScaleReachTheArmAtTheCeilingFlaggedAndSaidOnce) {
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name_.c_str()), 1);
  // Joint 1 half a radian off: the runtime's own hold asks -800 N m.
  const float pose[6] = {0.5f, -0.7f, 1.9f, 0.0f, -0.4f, 0.0f};
  kaSimRig().arm().setPose(pose);
  kaSimRig().advance(1e-3);
  const float huge[3] = {1e30f, -5627.0f, 60.0f};
  const std::string said = holdTicks(plainTick, huge, 50);
  KaTelemetrySample s;
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_TRUE(s.status & KA_TELEMETRY_CLAMPED);
  EXPECT_TRUE(s.status & KA_TELEMETRY_POWER) << "a ceiling is not a stop";
  EXPECT_NEAR(s.tau[0], -kStgFullScale[0], 0.5);
  EXPECT_NEAR(s.tau[1], kStgFullScale[1], 0.5);
  EXPECT_NEAR(s.tau[2], -kStgFullScale[2], 0.5);
  EXPECT_NEAR(s.tau[4], kStgFullScale[4], 0.5);
  float got[3], gotU[3];
  GetCommandedTorque(got, gotU);
  EXPECT_EQ(got[0], s.tau[1]);
  EXPECT_EQ(got[1], s.tau[2]);
  EXPECT_EQ(got[2], s.tau[4]);
  EXPECT_EQ(gotU[0], s.tau[0]) << "the runtime's hold, held too";
  // What the ring says the arm got is what the board's converter holds:
  // every joint held at the ceiling sits at full scale, none beyond.
  for (int j : {0, 1, 2})
    EXPECT_NEAR(std::fabs(kaSimRig().stg().dacVolts(j)), 10.0, 0.01) << "joint " << j + 1;
  const std::string line = "SetTorque(): torque held to its ceiling: joint ";
  const size_t first = said.find(line);
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(line, first + 1), std::string::npos) << "once a second at most:\n" << said;

  // SetTorqueAll goes through the same ceiling.
  const float t[3] = {0, 0, 0};
  const float u[3] = {-1e6f, 2e3f, -2e3f};
  SetTorqueAll(t, u);
  WaitNextTick();
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_TRUE(s.status & KA_TELEMETRY_CLAMPED);
  EXPECT_NEAR(s.tau[0], -kStgFullScale[0], 0.5);
  EXPECT_NEAR(s.tau[3], kStgFullScale[3], 0.1);
  EXPECT_NEAR(s.tau[5], -kStgFullScale[5], 0.1);

  // Back within: untouched, and no flag.
  const float small[3] = {20, -15, 3};
  const float smallU[3] = {-200, 40, -45};
  SetTorqueAll(small, smallU);
  WaitNextTick();
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_FALSE(s.status & KA_TELEMETRY_CLAMPED);
  const float expect[6] = {-200, 20, -15, 40, 3, -45};
  for (int k = 0; k < 6; k++) EXPECT_EQ(s.tau[k], expect[k]) << "joint " << k + 1;
}

class RuntimeTelemetryLimited : public RuntimeTelemetry {
protected:
  void SetUp() override {
    setenv("KA_TORQUE_LIMITS", "100,50,50,10,5,10", 1);
    RuntimeTelemetry::SetUp();
  }
  void TearDown() override {
    RuntimeTelemetry::TearDown();
    unsetenv("KA_TORQUE_LIMITS");
  }
};

TEST_F(RuntimeTelemetryLimited, ALabsOwnLimitsHoldTheTorqueBelowFullScale) {
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name_.c_str()), 1);
  const float t[3] = {80, -49, 7};
  holdTicks(plainTick, t, 3);
  KaTelemetrySample s;
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_TRUE(s.status & KA_TELEMETRY_CLAMPED);
  EXPECT_EQ(s.tau[1], 50.0f);
  EXPECT_EQ(s.tau[2], -49.0f);
  EXPECT_EQ(s.tau[4], 5.0f);
  // 50 N m on joint 2: 50 * 0.105 * 0.5 V at the amplifier.
  EXPECT_NEAR(kaSimRig().stg().dacVolts(1), 2.625, 0.01);
}

// A run without its ring says so on the operator's terminal, and runs on.
TEST(RuntimeTelemetryMissing, ARunThatCannotMakeItsRingSaysSoAndRunsOn) {
  setenv("KA_TELEMETRY_NAME", "/not/a/ring", 1);
  Companions peers;
  peers.start();
  ::testing::internal::CaptureStdout();
  InitManipulator(1000);
  const std::string said = ::testing::internal::GetCapturedStdout();
  peers.join();
  const float t[3] = {0, 0, 0};
  SetTorque(t);
  WaitNextTick();
  ShutDown();
  unsetenv("KA_TELEMETRY_NAME");
  EXPECT_NE(
      said.find(
          "InitManipulator(): no telemetry: the ring could not be made: its name \"/not/a/ring\" is not "
          "a shared-memory name"),
      std::string::npos)
      << said;
}

}  // namespace
