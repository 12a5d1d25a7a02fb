// What a real rig adds on request: torque offset and noise, encoder noise,
// backlash, all from one seeded generator. Seen at the boards' registers and
// through the arm interface above them.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "SimArmRig.h"

namespace {

// Upper arm up, forearm up: the measured arm rests there on its stiction.
const float kUpright[6] = {0, -1.5707963f, 1.5707963f, 0, 0, 0};
const double kTwoPi = 6.283185307179586;

KaSimRigConfig upright() {
  KaSimRigConfig c;
  c.paced = 0;
  c.install = 0;
  c.arm = KA_SIM_ARM_MEASURED;
  for (int i = 0; i < 6; i++) c.pose[i] = kUpright[i];
  return c;
}

// The ServoToGo counter of axis i as a signed number.
long stgCount(KaSimRig& rig, int i) {
  long c = rig.stg().count(i);
  return c > 0x7FFFFF ? c - 0x1000000 : c;
}

struct Stats {
  double sum = 0, sum2 = 0;
  int n = 0;
  void add(double x) {
    sum += x;
    sum2 += x * x;
    n++;
  }
  double mean() const { return sum / n; }
  double sd() const { return sqrt(sum2 / n - mean() * mean()); }
};

TEST(SimRealism, EncoderNoiseShowsInTheCountersOfTheJointsGivenIt) {
  KaSimRigConfig c = upright();
  c.encoderNoise[2] = 3.0;
  KaSimRig rig(c);
  rig.setStgAmplifiers(false);  // braked: the arm stands still
  long start[6];
  for (int i = 0; i < 6; i++) start[i] = stgCount(rig, i);
  Stats s;
  for (int k = 0; k < 4000; k++) {
    rig.advance(1e-3);
    for (int i = 0; i < 6; i++)
      if (i != 2) {
        ASSERT_EQ(stgCount(rig, i), start[i]) << "joint " << i + 1;
      }
    s.add((double)(stgCount(rig, 2) - start[2]));
  }
  EXPECT_NEAR(s.mean(), 0.0, 0.2);
  EXPECT_NEAR(s.sd(), 3.0, 0.2);
}

// The disturbance the arm is given is the offset plus a fresh normal draw
// each step; the same seed gives the same draws, another seed others.
TEST(SimRealism, TorqueOffsetAndNoiseReachTheArmAndFollowTheSeed) {
  std::vector<double> draws[3];
  const unsigned long long seeds[3] = {42, 42, 43};
  for (int r = 0; r < 3; r++) {
    KaSimRigConfig c = upright();
    for (int i = 0; i < 6; i++) c.torqueOffset[i] = 0.5 * (i + 1);
    c.torqueNoise[3] = 2.0;
    c.seed = seeds[r];
    KaSimRig rig(c);
    Stats s;
    for (int k = 0; k < 4000; k++) {
      rig.advance(1e-3);
      for (int i = 0; i < 6; i++)
        if (i != 3) {
          ASSERT_EQ(rig.arm().disturbance(i), 0.5 * (i + 1));
        }
      s.add(rig.arm().disturbance(3));
      draws[r].push_back(rig.arm().disturbance(3));
    }
    EXPECT_NEAR(s.mean(), 2.0, 0.1);
    EXPECT_NEAR(s.sd(), 2.0, 0.1);
  }
  EXPECT_TRUE(draws[0] == draws[1]);
  EXPECT_FALSE(draws[0] == draws[2]);
}

// A torque offset above joint 1's breakaway turns the waist, and the
// ServoToGo counter counts it; below it the arm stays.
TEST(SimRealism, ATorqueOffsetAboveTheBreakawayTurnsTheJointOnTheCounters) {
  for (double offset : {-45.0, -20.0, 20.0, 45.0}) {
    KaSimRigConfig c = upright();
    c.torqueOffset[0] = offset;
    KaSimRig rig(c);
    const long start = stgCount(rig, 0);
    for (int k = 0; k < 300; k++) rig.advance(1e-3);
    const long moved = stgCount(rig, 0) - start;
    // Counter counts down as the shaft turns positive; the gear is negative.
    const double expected = -1.0 * KaSimPuma560::gearRatio(0) * rig.arm().q(0) / kTwoPi * 1000;
    EXPECT_NEAR((double)moved, expected, 1.0) << offset;
    if (fabs(offset) < rig.arm().dynamics().breakaway(0, offset > 0 ? 1 : -1))
      EXPECT_EQ(moved, 0) << offset;
    else
      EXPECT_GT(offset > 0 ? moved : -moved, 100) << offset;
  }
}

// Backlash: a small torque each way (within the stiction, the joint stays)
// puts the motor on one flank of the play, then the other; the counters
// swing by the play's counts, and the interface's joint angle by the play.
TEST(SimRealism, BacklashMovesTheMotorAcrossThePlayWhenTheTorqueTurns) {
  const double play = 0.01;
  for (int wiring : {KA_SIM_RIG_STG, KA_SIM_RIG_TRC}) {
    SCOPED_TRACE(wiringName(wiring));
    KaSimRigConfig c = upright();
    c.wiring = wiring;
    c.install = 1;
    c.backlash[0] = play;
    std::unique_ptr<KaSimRig> rig(new KaSimRig(c));
    std::unique_ptr<KaIPBoardIntf> arm(SimArmRig::makeInterface(wiring));
    ASSERT_EQ(arm->powerOn(), 1);
    float q[6];
    ASSERT_EQ(arm->jointPosition(q), 1);
    EXPECT_NEAR(q[0], 0.0, 1e-3);  // in the middle before any torque
    double seen[2];
    for (int side = 0; side < 2; side++) {
      float tau[6] = {side == 0 ? 5.0f : -5.0f, 0, 0, 0, 0, 0};
      ASSERT_EQ(arm->jointForce(tau), 1);
      for (int k = 0; k < 20; k++) rig->advance(1e-3);
      ASSERT_EQ(rig->arm().q(0), 0.0);  // the joint did not move
      ASSERT_EQ(arm->jointPosition(q), 1);
      seen[side] = q[0];
    }
    EXPECT_NEAR(seen[0], 0.5 * play, 2e-4);
    EXPECT_NEAR(seen[1], -0.5 * play, 2e-4);
    if (wiring == KA_SIM_RIG_STG) {
      // 0.01 rad on joint 1 is 62.61 * 0.01 / 2 pi * 1000 = 99.6 counts.
      const long before = stgCount(*rig, 0);
      float tau[6] = {5.0f, 0, 0, 0, 0, 0};
      ASSERT_EQ(arm->jointForce(tau), 1);
      rig->advance(1e-3);
      rig->advance(1e-3);
      EXPECT_NEAR((double)(stgCount(*rig, 0) - before), 99.6, 1.0);
    }
    arm.reset();
    rig.reset();
  }
}

}  // namespace
