/*
 * Runs the six-joint TRC encoder driver on the simulated card and checks the words it loads and
 * the angles it returns. Joints are moved through trc and read through enc; an angle is (count -
 * offset) * 2 pi / counts per turn. The card's counters hold 16 bits while angles go beyond that
 * range, so a reading depends on the presets and readings before it.
 */
#include "TrcRig.h"
#include "driver/KaEncoderTRC.h"

namespace {

const double kTwoPi = 6.283185307179586;
// The offsets zero() is expected to load, element 0 for joint 1; they must change together with
// the driver's.
const int kOffsets[6] = {32768, 54240, 46190, 24745, 32768, 32768};
const int kPerRev[6] = {1000, 800, 1000, 1000, 1000, 1000};

using EncoderTRC = TrcRig;
using EncoderTRCDeathTest = TrcRig;

TEST_F(EncoderTRC, ZeroLoadsTheOffsetsSoThePresentPoseReadsZero) {
  for (int j = 0; j < 6; j++) trc.setJointCount(j, 1000 * j + 7);
  KaEncoderTRC enc;
  ASSERT_EQ(enc.flag(), 1);
  ASSERT_EQ(enc.zero(), 1);
  float q[6];
  ASSERT_EQ(enc.values(q), 1);
  for (int j = 0; j < 6; j++) {
    EXPECT_EQ(trc.jointCount(j), kOffsets[j]) << "joint " << j + 1;
    EXPECT_EQ(q[j], 0.0f) << "joint " << j + 1;
  }
  trc.addJointCounts(1, 800);
  EXPECT_FLOAT_EQ(enc.channelValue(1), (float)kTwoPi);
  trc.addJointCounts(0, -250);
  EXPECT_FLOAT_EQ(enc.channelValue(0), (float)(-kTwoPi / 4));
}

TEST_F(EncoderTRC, AFreshDriverContinuesFromTheCountsTheCardHolds) {
  trc.setJointCount(2, 46190 + 500);
  trc.setJointCount(3, 100);
  KaEncoderTRC enc;
  ASSERT_EQ(enc.flag(), 1);
  EXPECT_EQ(trc.jointCount(2), 46190 + 500);  // construction loads nothing
  EXPECT_FLOAT_EQ(enc.channelValue(2), (float)(kTwoPi / 2));
  EXPECT_FLOAT_EQ(enc.channelValue(3), (float)((100 - 24745) * kTwoPi / 1000));
}

// The joint turns several counter ranges each way, read every 12000 counts:
// the angle follows without a jump at any wrap.
TEST_F(EncoderTRC, AngleStaysContinuousAcrossCounterWrapsBothWays) {
  KaEncoderTRC enc;
  enc.zero();
  int moved = 0;
  // The unwrapped count climbs from 32768 to 272768, then falls to -267232. Steps of 12000 stay
  // below half the counter's range (32768); past that, a forward move looks like a shorter
  // backward one.
  for (int k = 0; k < 20; k++) {
    trc.addJointCounts(4, 12000);
    moved += 12000;
    // A missed wrap is an error of 65536 counts, about 412 rad, and one lost count 0.0063 rad: the
    // tolerance catches both.
    ASSERT_NEAR(enc.channelValue(4), moved * kTwoPi / 1000, 1e-3) << "after " << moved;
  }
  for (int k = 0; k < 45; k++) {
    trc.addJointCounts(4, -12000);
    moved -= 12000;
    ASSERT_NEAR(enc.channelValue(4), moved * kTwoPi / 1000, 1e-3) << "after " << moved;
  }
}

TEST_F(EncoderTRC, PresetsLoadTheCountersAndTheAnglesFollow) {
  KaEncoderTRC enc;
  const int counts[6] = {-1, -1, 0, 65536 + 3, 32768 + 1000, -70000};
  std::vector<KaSimAccess> t = traceOf([&] { EXPECT_EQ(enc.valuesPreset(counts), 1); });
  std::vector<KaSimAccess> want = {out16(0x220, 0xFFFF), out16(0x222, 0xFFFF), out16(0x224, 0),
                                   out16(0x226, 3),      out16(0x228, 33768),  out16(0x22A, 61072)};
  EXPECT_EQ(t, want) << kaSimTraceText(t);
  for (int j = 0; j < 6; j++) {
    EXPECT_EQ(trc.jointPreset(j), want[j].value);
    // The angle follows the full preset, not the 16 bits loaded: joint 4's counter holds 3, yet it
    // reads 65539 - 24745 = 40794 counts, about 256 rad.
    EXPECT_FLOAT_EQ(enc.channelValue(j), (float)((double)(counts[j] - kOffsets[j]) * kTwoPi / kPerRev[j]))
        << "joint " << j + 1;
  }
}

TEST_F(EncoderTRC, OneReadingIsOneWordFromTheJointsCounter) {
  KaEncoderTRC enc;
  trc.setJointCount(5, 0x1234);
  auto t = traceOf([&] { enc.channelValue(5); });
  std::vector<KaSimAccess> want = {in16(0x21A, 0x1234)};
  EXPECT_EQ(t, want) << kaSimTraceText(t);
}

TEST_F(EncoderTRC, RadToBitsTruncatesTowardZero) {
  KaEncoderTRC enc;
  const struct Case {
    int channel;
    float rad;
    int bits;
  } cases[] = {
      {0, (float)kTwoPi, 1000}, {0, -0.001f, 0},         {0, 0.0062f, 0},           {0, 0.0063f, 1},
      {0, -0.0063f, -1},        {1, (float)kTwoPi, 800}, {1, -(float)kTwoPi, -800},
  };
  // Rounding down would turn -0.001 rad (-0.16 counts) into -1; 0.0062 and 0.0063 rad lie either
  // side of one count.
  for (const Case& c : cases) EXPECT_EQ(enc.RadToBits(c.channel, c.rad), c.bits) << c.channel << " " << c.rad;
  EXPECT_FLOAT_EQ(enc.BitsToRad(1, 400), (float)(kTwoPi / 2));
}

TEST_F(EncoderTRCDeathTest, AChannelOutsideTheJointsStops) {
  KaEncoderTRC enc;
  float v;
  EXPECT_DEATH(enc.value(6, v), "channel>=0 && channel < channelCount\\(\\)");
  EXPECT_DEATH(enc.value(-1, v), "channel>=0 && channel < channelCount\\(\\)");
}

}  // namespace
