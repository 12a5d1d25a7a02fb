/*
 * Runs the two-channel PC7166 encoder driver on the rig's simulated card and checks the distances
 * it returns and, in two tests, the exact port traffic. Counts are set through pc, behind the
 * driver, and read back through enc. Channel ch has its data port at 0x300 + 2 * ch and its
 * control port one above; a distance is (count - offset) times the distance per count.
 */
#include "TrcRig.h"
#include "driver/KaEncoderPC7166.h"

namespace {

using EncoderPC7166 = TrcRig;
using EncoderPC7166DeathTest = TrcRig;

TEST_F(EncoderPC7166, PresetLoadsEachCounterThroughItsPresetRegister) {
  KaEncoderPC7166 enc;
  ASSERT_EQ(enc.flag(), 1);
  const int counts[2] = {-1, 0x123456};
  auto t = traceOf([&] { EXPECT_EQ(enc.valuesPreset(counts), 1); });
  std::vector<KaSimAccess> want;
  for (int ch = 0; ch < 2; ch++) {
    unsigned short data = (unsigned short)(0x300 + 2 * ch), control = (unsigned short)(data + 1);
    // 0x20 clears the channel, so it goes first; 0x01 comes last, to put the byte pointer on the
    // low byte before the data.
    for (unsigned short c : {0x20, 0x68, 0xC3, 0x04, 0x01}) want.push_back(out8(control, c));
    for (int b = 0; b < 3; b++)
      want.push_back(out8(data, (unsigned short)(((unsigned)counts[ch] >> (8 * b)) & 0xFF)));
    want.push_back(out8(control, 0x08));
  }
  EXPECT_EQ(t, want) << kaSimTraceText(t);
  EXPECT_EQ(pc.count(0), 0xFFFFFF);
  EXPECT_EQ(pc.count(1), 0x123456);
  EXPECT_EQ(pc.setupRegister(0, 1), 0x68);
  EXPECT_EQ(pc.setupRegister(1, 3), 0xC3);
}

TEST_F(EncoderPC7166, ReadingLatchesTheCounterAndTakesThreeBytesLowFirst) {
  const float dist[2] = {0.001f, 0.5f};
  const int offset[2] = {0, 0x100000};
  KaEncoderPC7166 enc(dist, offset);
  pc.setCount(1, 0x123456);
  float d = 0.0f;
  auto t = traceOf([&] { d = enc.channelValue(1); });
  // 0x02 latches the count, so the three bytes belong to one moment even if the counter moves on.
  std::vector<KaSimAccess> want = {out8(0x303, 0x02), out8(0x303, 0x01), in8(0x302, 0x56), in8(0x302, 0x34),
                                   in8(0x302, 0x12)};
  EXPECT_EQ(t, want) << kaSimTraceText(t);
  EXPECT_FLOAT_EQ(d, (0x123456 - 0x100000) * 0.5f);

  pc.setCount(0, 0xFFFFFF);  // the top of the counter is not a negative count
  EXPECT_FLOAT_EQ(enc.channelValue(0), 0xFFFFFF * 0.001f);
}

TEST_F(EncoderPC7166, AByteLeftPendingByAnotherReaderDoesNotShiftTheNextReading) {
  const float dist[2] = {1.0f, 1.0f};
  KaEncoderPC7166 enc(dist);
  pc.setCount(0, 0x0A0B0C);
  enc.channelValue(0);
  bus.out8(0x301, 0x02);
  bus.in8(0x300);  // someone read one byte and stopped
  // The byte pointer now stands on the middle byte: without a reset the driver would take 02, 01,
  // 03 and read 0x030102.
  pc.setCount(0, 0x010203);
  EXPECT_FLOAT_EQ(enc.channelValue(0), (float)0x010203);
}

TEST_F(EncoderPC7166, ZeroMakesThePresentPoseReadZeroAndDistancesFollowTheCounts) {
  const float dist[2] = {0.25f, -0.002f};
  const int offset[2] = {5000, 0x800000};
  KaEncoderPC7166 enc(dist, offset);
  pc.setCount(0, 77);
  pc.setCount(1, 12345);
  ASSERT_EQ(enc.zero(), 1);
  float v[2];
  ASSERT_EQ(enc.values(v), 1);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  pc.addCounts(0, 40);
  pc.addCounts(1, -1000);
  ASSERT_EQ(enc.values(v), 1);
  EXPECT_FLOAT_EQ(v[0], 10.0f);
  // -1000 counts times -0.002 is +2: a negative distance per count reverses the direction.
  EXPECT_FLOAT_EQ(v[1], 2.0f);
}

TEST_F(EncoderPC7166, WithoutADistancePerCountEveryChannelReadsZero) {
  KaEncoderPC7166 enc;
  pc.setCount(0, 4242);
  pc.setCount(1, 0xFFFFFF);
  float v[2] = {9, 9};
  ASSERT_EQ(enc.values(v), 1);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(enc.DistToBits(0, 3.0f), 0);
}

TEST_F(EncoderPC7166, DistToBitsTruncatesTowardZero) {
  const float dist[2] = {0.5f, 0.1f};
  KaEncoderPC7166 enc(dist);
  EXPECT_EQ(enc.DistToBits(0, 1.9f), 3);
  // -1.9 / 0.5 is -3.8, which rounding down would make -4.
  EXPECT_EQ(enc.DistToBits(0, -1.9f), -3);
  EXPECT_EQ(enc.DistToBits(1, 0.05f), 0);
  EXPECT_FLOAT_EQ(enc.BitsToDist(0, -7), -3.5f);
}

TEST_F(EncoderPC7166DeathTest, AChannelOtherThanZeroOrOneStops) {
  KaEncoderPC7166 enc;
  float v;
  // The pattern is the text of the check itself, so rewording that check fails this test.
  EXPECT_DEATH(enc.value(2, v), "channel>=0 && channel < channelCount\\(\\)");
}

}  // namespace
