/*
 * Checks how the driver turns the board's 24-bit counters into 32-bit counts. The test sets or
 * moves the simulated counters, EncoderLatch freezes them, and EncReadAll fetches the frozen
 * values and extends them with a high byte kept in software. That byte depends on the previous
 * read, so the order of reads matters, and a counter must not move more than a quarter of its
 * range between two of them.
 */
#include <cstdint>

#include "StgFixture.h"

namespace {

using Encoder = StgTest;

TEST_P(Encoder, InitConfiguresEveryCounterAndSignExtendsTheCountsFound) {
  // A second board on the same bus, with counts already in place before Init, which takes them as
  // signed 24-bit numbers: 0x800000 becomes -0x800000.
  KaSimSTGBoard fresh(bus, GetParam(), 0x300);
  ASSERT_TRUE(fresh.attached());
  fresh.setCount(0, 0xFFFFF0);  // -16 in 24 bits
  fresh.setCount(1, 0x7FFFFF);
  fresh.setCount(7, 0x800000);
  ServoToGo other;
  other.Init(5, 0x300);
  EXPECT_EQ(other.GetAxes(), 8);
  for (int axis = 0; axis < 8; axis++) {
    EXPECT_EQ(fresh.counterConfig(axis, 1), 0x68) << axis;
    EXPECT_EQ(fresh.counterConfig(axis, 2), 0x80) << axis;
    EXPECT_EQ(fresh.counterConfig(axis, 3), 0xC3) << axis;
  }
  STG_LONGBYTE c[8];
  other.EncoderLatch();
  other.EncReadAll(c);
  EXPECT_EQ(c[0].count, -16);
  EXPECT_EQ(c[1].count, 0x7FFFFF);
  EXPECT_EQ(c[7].count, -0x800000);
  EXPECT_EQ(c[2].count, 0);
}

TEST_P(Encoder, ReadsEveryAxisFromItsOwnCounter) {
  // The counts all differ, so swapped axes or bytes show. None exceeds 0x3FFFFF: from a previous
  // count of 0, a value from 0xC00000 up would be taken as a downward wrap.
  const long counts[8] = {1, 0x123456, 0xABCDE, 42, 0x10000, 0x300, 7, 0x3FFFFF};
  for (int axis = 0; axis < 8; axis++) board.setCount(axis, counts[axis]);
  STG_LONGBYTE c[8];
  stg.EncoderLatch();
  stg.EncReadAll(c);
  for (int axis = 0; axis < 8; axis++) EXPECT_EQ(c[axis].count, counts[axis]) << "axis " << axis;
}

TEST_P(Encoder, ReadsTheCountsOfTheLatchNotTheMovingCounters) {
  board.setCount(4, 100);
  stg.EncoderLatch();
  board.setCount(4, 200);
  STG_LONGBYTE c[8];
  stg.EncReadAll(c);
  EXPECT_EQ(c[4].count, 100);
}

// Byte 2 of the 24-bit count from one read to the next, and what that does
// to byte 3 of the extended count.
struct WrapCase {
  long before, after;
  int highByteChange;
};

TEST_P(Encoder, ExtendsTheCountByTheTopBitsOfByteTwo) {
  // Only the top two bits of the 24 decide: from 11 to 00 adds one to the high byte, from 00 to 11
  // subtracts one, and any other change leaves it alone.
  const WrapCase cases[] = {
      {0xC00000, 0x000000, +1},                            // upward wrap
      {0xFFFFFF, 0x3FFFFF, +1}, {0x000000, 0xC00000, -1},  // downward wrap
      {0x3FFFFF, 0xFFFFFF, -1}, {0x400000, 0xBFFFFF, 0},   // between the middle quarters
      {0xBFFFFF, 0x400000, 0},  {0x800000, 0x000000, 0},   // only one top bit set before
      {0x000000, 0x7FFFFF, 0},
  };
  for (const WrapCase& w : cases) {
    board.setCount(2, w.before);
    STG_LONGBYTE first = readAll(2);
    board.setCount(2, w.after);
    STG_LONGBYTE second = readAll(2);
    // The high byte carries over from case to case, so only its change is checked. The cast makes
    // a step from 0x00 to 0xFF count as -1 instead of 255.
    EXPECT_EQ((signed char)(second.byte[3] - first.byte[3]), w.highByteChange)
        << std::hex << w.before << " -> " << w.after;
    EXPECT_EQ(second.count & 0xFFFFFF, w.after);
  }
}

TEST_P(Encoder, FollowsACountThroughSeveralWrapsInBothDirections) {
  // Each axis moves by its own step, just under a quarter of the 24-bit range
  // on axis 0, so 120 reads cross the 24-bit wrap many times.
  const long steps[8] = {4194303, -4194303, 3000001, -2999999, 1234567, -777777, 65536, 1};
  // The true positions, kept apart from the driver. The largest, 120 * 4194303 = 503316360, still
  // fits the 32-bit count.
  long long position[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 240; i++) {
    int sign = i < 120 ? 1 : -1;  // out and back, then past zero
    for (int axis = 0; axis < 8; axis++) {
      board.addCount(axis, sign * steps[axis]);
      position[axis] += sign * steps[axis];
    }
    STG_LONGBYTE c[8];
    stg.EncoderLatch();
    stg.EncReadAll(c);
    for (int axis = 0; axis < 8; axis++)
      ASSERT_EQ(c[axis].count, (int32_t)position[axis]) << "read " << i << " axis " << axis;
  }
}

TEST_P(Encoder, PresetLoadsTheCounterAndTheSoftwareHighByte) {
  // 0x12345678 puts 0x345678 in the counter and 0x12 in the software byte. -1 and 0x00FFFFFF load
  // the same 24 bits, so only the software byte tells them apart.
  const int32_t presets[] = {-1, 0, 0x12345678, -0x07654321, 0x00FFFFFF};
  for (int32_t p : presets) {
    board.setCount(5, 0x400000);
    // This read leaves the driver with an old count unlike the preset, so a stale high byte or
    // wrap state would spoil the read after it.
    readAll(5);
    stg.SetEncoderCounts(5, p);
    EXPECT_EQ(board.count(5), (long)((uint32_t)p & 0xFFFFFF));
    EXPECT_EQ(readAll(5).count, p) << std::hex << p;
  }
}

TEST_P(Encoder, PresetOfMinusOneReadsMinusOneAndCountsOnUpwards) {
  board.setCount(0, 777);
  stg.SetEncoderCounts(3, -1);
  STG_LONGBYTE c = readAll(3);
  EXPECT_EQ(c.count, -1);
  EXPECT_EQ(c.byte[3], 0xFF);
  EXPECT_EQ(c.byte[2], 0xFF);
  // The counter goes from 0xFFFFFF to 0x000001. Its top bits change from 11 to 00, which carries
  // the high byte from 0xFF to 0x00 and gives 1.
  board.addCount(3, 2);
  EXPECT_EQ(readAll(3).count, 1);
  EXPECT_EQ(readAll(0).count, 777);  // the other axes keep their counts
}

TEST_P(Encoder, IgnoresAxesAboveSeven) {
  bus.traceOn();
  stg.SetEncoderCounts(8, 5);
  stg.RawDAC(8, 100);
  EXPECT_TRUE(bus.trace().empty()) << kaSimTraceText(bus.trace());
}

TEST_P(Encoder, LatchAndReadAllMakeExactlyThisRegisterSequence) {
  for (int axis = 0; axis < 8; axis++) board.setCount(axis, 0x010203L * (axis + 1));
  bus.traceOn();
  STG_LONGBYTE c[8];
  stg.EncoderLatch();
  stg.EncReadAll(c);

  std::vector<KaSimAccess> want;
  // One 16-bit access serves two axes, so four writes reach all eight counters. All 0x0303 writes
  // must come before the first 0x0101.
  for (unsigned short ctrl : {0x02, 0x06, 0x0A, 0x0E})
    want.push_back({KaSimAccess::OUT16, (unsigned short)(kStgBase + ctrl), 0x0303});
  for (unsigned short ctrl : {0x02, 0x06, 0x0A, 0x0E})
    want.push_back({KaSimAccess::OUT16, (unsigned short)(kStgBase + ctrl), 0x0101});
  // The bytes come lowest first, all four pairs for each byte. Axes 0 and 1 hold 0x010203 and
  // 0x020406, so the first word read is 0x0603.
  for (int k = 0; k < 3; k++) {
    for (int pair = 0; pair < 4; pair++) {
      unsigned even = (unsigned)(0x010203L * (2 * pair + 1) >> (8 * k)) & 0xFF;
      unsigned odd = (unsigned)(0x010203L * (2 * pair + 2) >> (8 * k)) & 0xFF;
      want.push_back(
          {KaSimAccess::IN16, (unsigned short)(kStgBase + 4 * pair), (unsigned short)(even | odd << 8)});
    }
  }
  EXPECT_EQ(bus.trace(), want) << kaSimTraceText(bus.trace());
}

INSTANTIATE_TEST_SUITE_P(, Encoder, ::testing::Values(1, 2), modelName);

}  // namespace
