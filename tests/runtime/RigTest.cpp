// The runtime on the simulated rig: the ServoToGo arm interface on the
// simulated board and arm, simulated time unpaced, with this test as the
// console and the logger.

#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "Companions.h"
#include "runtime/arm3.h"
#include "sim/KaSimRig.h"

namespace {

const double kHalfPi = 1.5707963267948966;

void start(Companions& peers, int rate) {
  peers.start();
  InitManipulator(rate);
  peers.join();
}

int dacsAllZero() {
  for (int i = 0; i < 6; i++)
    if (kaSimRig().stg().dacVolts(i) != 0.0f) return 0;
  return 1;
}

TEST(RuntimeOnRig, GetPosAllReadsTheArmsPoseThroughTheBoard) {
  const float poses[][6] = {
      {0, 0, static_cast<float>(kHalfPi), 0, 0, 0},
      {0.3f, -0.7f, 1.9f, 0.5f, -0.4f, 1.2f},
  };
  Companions peers;
  start(peers, 1000);
  for (const auto& pose : poses) {
    kaSimRig().arm().setPose(pose);
    kaSimRig().advance(1e-3);  // the counters follow the arm
    float q[3], r[3];
    GetPosAll(q, r);
    const double tol = 2e-4;  // a few encoder counts at the joint
    EXPECT_NEAR(q[0], pose[1], tol);
    EXPECT_NEAR(q[1], pose[2] - kHalfPi, tol);
    EXPECT_NEAR(q[2], pose[4], tol);
    EXPECT_NEAR(r[0], pose[0], tol);
    EXPECT_NEAR(r[1], pose[3], tol);
    EXPECT_NEAR(r[2], pose[5], tol);
  }
  ShutDown();
}

TEST(RuntimeOnRig, AnOverrunLeavesEveryDacAtZero) {
  Companions peers;
  start(peers, 1000);
  float q[3], dq[3];
  const float t[3] = {20, -15, 3};
  GetPos(q);
  GetVel(dq);
  SetTorque(t);
  ASSERT_FALSE(dacsAllZero());
  WaitNextTick();
  kaSimRig().advance(3.5e-3);
  ::testing::internal::CaptureStdout();
  WaitNextTick();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "servo rate too fast!: +2 ticks\n");
  EXPECT_TRUE(dacsAllZero());
  SetTorque(t);  // after the shutdown: nothing reaches the board
  EXPECT_TRUE(dacsAllZero());
}

// The program's own handler, run once the runtime has made the arm safe and
// passed the signal on.
void afterStop(int) {
  const char* text = dacsAllZero() ? "zero volts on every DAC\n" : "torque still commanded\n";
  if (write(2, text, strlen(text)) < 0) _exit(2);
  _exit(dacsAllZero() ? 0 : 1);
}

void servoUntil(int signo) {
  signal(signo, afterStop);
  Companions peers;
  start(peers, 1000);
  float q[3], dq[3];
  const float t[3] = {20, -15, 3};
  for (int i = 0; i < 5; i++) {
    GetPos(q);
    GetVel(dq);
    SetTorque(t);
    WaitNextTick();
  }
  if (dacsAllZero()) _exit(3);
  raise(signo);
  GetPos(q);
  GetVel(dq);
  SetTorque(t);
  WaitNextTick();
  _exit(4);
}

TEST(RuntimeOnRig, AStopSignalLeavesEveryDacAtZeroBeforeTheProgramEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(servoUntil(SIGINT), ::testing::ExitedWithCode(0), "zero volts on every DAC");
  EXPECT_EXIT(servoUntil(SIGTERM), ::testing::ExitedWithCode(0), "zero volts on every DAC");
}

void crashWhileServoing() {
  signal(SIGABRT, afterStop);
  Companions peers;
  start(peers, 1000);
  float q[3], dq[3];
  const float t[3] = {20, -15, 3};
  GetPos(q);
  GetVel(dq);
  SetTorque(t);
  WaitNextTick();
  if (dacsAllZero()) _exit(3);
  abort();  // a failed assertion in the control program
}

TEST(RuntimeOnRig, AProgramThatAbortsLeavesEveryDacAtZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(crashWhileServoing(), ::testing::ExitedWithCode(0), "zero volts on every DAC");
}

}  // namespace
