#ifndef KA_TEST_RUNTIME_FIXTURE_H
#define KA_TEST_RUNTIME_FIXTURE_H

// The runtime on unpaced simulated time with the recording arm (FakeArm.h)
// and this test as its console and logger.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Companions.h"
#include "FakeArm.h"
#include "arm3Internal.h"
#include "runtime/arm3.h"
#include "sim/KaSimTime.h"

// What standard output received since CaptureStdout, the runtime's texts
// (written by a thread of their own) included.
inline std::string captured() {
  arm3FlushTexts(2000);
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// A fresh recording arm on simulated time, reset and unpaced.
inline void startUnpacedTime() {
  resetArm();
  kaSimTime().reset();
  kaSimTime().setPaced(false);
  kaSimTime().install();
}

// The runtime at rate on a fresh arm and unpaced time, with peers as its
// console and logger: for a test (or a death test's child) that runs the
// program itself. peers must outlive the run.
inline void startRuntime(Companions& peers, int rate) {
  startUnpacedTime();
  peers.start();
  InitManipulator(rate);
  peers.join();
}

// ticks ticks of the control loop, each writing torque t.
inline void servoTicks(const float t[3], int ticks) {
  for (int i = 0; i < ticks; i++) {
    SetTorque(t);
    WaitNextTick();
  }
}

// One tick of a control loop that records and listens to its console.
inline void recordingTick() {
  float q[3], dq[3];
  const float t[3] = {0, 0, 0};
  char line[64];
  GetPos(q);
  GetVel(dq);
  SetTorque(t);
  SetGatherMessage(GetTime(), q, dq);
  RecvUserMessage(line, sizeof(line));
  WaitNextTick();
}

// Starts simulated time (unpaced) and the runtime with its two companions.
class Runtime : public ::testing::Test {
protected:
  Companions peers;
  Peer& user = peers.user;
  Peer& gather = peers.gather;

  void SetUp() override {
    // The test stands between ticks while it plays the companions: on the
    // wall clock that is a stall.
    setenv("KA_SERVO_WATCHDOG_MS", "3600000", 1);
    startUnpacedTime();
    // What the test sends, the runtime's next call sees.
    Peer::afterSend = [] { arm3AwaitChannels(2000); };
  }
  void TearDown() override {
    Peer::afterSend = nullptr;
    ShutDown();
    kaSimTime().uninstall();
  }
  void init(int rate) {
    peers.start();
    InitManipulator(rate);
    peers.join();
    ASSERT_TRUE(user.socket && gather.socket);
    // InitManipulator takes the arm's stop once, unpowered, to prepare the
    // stop of a dying program: what the test counts starts after it.
    arm.powerOff = 0;
    arm.forceCalls = 0;
  }
  void setPositions(float j1, float j2, float j3, float j4, float j5, float j6) {
    float p[6] = {j1, j2, j3, j4, j5, j6};
    memcpy(arm.position, p, sizeof(p));
  }
  void setVelocities(float j1, float j2, float j3, float j4, float j5, float j6) {
    float v[6] = {j1, j2, j3, j4, j5, j6};
    memcpy(arm.velocity, v, sizeof(v));
  }
  // Reads the next sample from the runtime: 1 when one came.
  int nextSample(float row[7], int ms = 500) {
    int n = gather.next(ms);
    if (n < 0) return 0;
    EXPECT_EQ(gather.in->type(), KA_MSG_GATHER_SAMPLE);
    EXPECT_EQ(n, 28);
    gather.in->readFloat(row, 7);
    return 1;
  }
  // Offers the sample of tick k: time k, then 10k+1.. and 10k+4...
  int offer(int k) {
    float a[3] = {10.0f * k + 1, 10.0f * k + 2, 10.0f * k + 3};
    float b[3] = {10.0f * k + 4, 10.0f * k + 5, 10.0f * k + 6};
    return SetGatherMessage(static_cast<float>(k), a, b);
  }
  void expectSampleOf(int k) {
    float row[7] = {0};
    ASSERT_TRUE(nextSample(row)) << "no sample for tick " << k;
    EXPECT_EQ(row[0], static_cast<float>(k));
    for (int j = 1; j < 7; j++) EXPECT_EQ(row[j], 10.0f * k + j) << "column " << j;
  }
};

#endif
