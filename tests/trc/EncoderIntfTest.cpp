/*
 * Checks the software extension that turns a counter of 16 or 24 bits into a continuous int count.
 * A preset takes the wanted count and returns the bits to load into the counter; each merge takes
 * a raw reading, compares it with the one before and adds or removes a full range on a wrap. The
 * result depends on the history, so the steps of a sequence run in order on one encoder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/KaEncoderIntf.h"

namespace {

// The software extension alone, on one channel of a given width.
class BareEncoder : public KaEncoderIntf {
public:
  // The base class's other operations are stubs, since the steps never reach them.
  explicit BareEncoder(int bits) : KaEncoderIntf(1, bits) {}
  int zero() override { return 1; }
  int valuesPreset(const int*) override { return 1; }
  float channelValue(int) override { return 0.0f; }
};

struct Step {
  char op;  // 'p' swCounterPreset(arg), 'm' swCounterMerge(arg)
  // Wider than int, because raw readings such as 0xFFFF0007 do not fit one.
  long long arg;
  int want;
};

struct Sequence {
  const char* name;
  int bits;
  std::vector<Step> steps;
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

const int M = 1 << 16;

// With M = 65536, a raw step from M - 16 to 16 is a fall of more than half the range and so a wrap
// upwards, giving M + 16. A step of exactly half, 8192 to 40960, counts as plain movement, both
// ways. Preset 3 * M + 5 loads 5, and merging 5 gives 196613 again.
const Sequence sequences[] = {
    {"WrapUpThenBackDown",
     16,
     {{'p', M - 16, M - 16}, {'m', M - 16, M - 16}, {'m', 16, M + 16}, {'m', M - 16, M - 16}}},
    {"QuarterRangeJumpIsNoWrap", 16, {{'p', M / 8, M / 8}, {'m', 5 * M / 8, 5 * M / 8}, {'m', M / 8, M / 8}}},
    {"PresetMinusOne", 16, {{'p', -1, 0xFFFF}, {'m', 0xFFFF, -1}, {'m', 3, 3}, {'m', 0xFFFE, -2}}},
    {"PresetBeyondTheRange",
     16,
     {{'p', 3 * M + 5, 5}, {'m', 5, 3 * M + 5}, {'p', -M - 1, M - 1}, {'m', M - 1, -M - 1}}},
    {"WrapsAccumulate",
     16,
     {{'p', 0, 0},
      {'m', M / 2, M / 2},
      {'m', M - 1, M - 1},
      {'m', 0, M},
      {'m', M / 2, M + M / 2},
      {'m', M - 1, 2 * M - 1},
      {'m', 1, 2 * M + 1}}},
    {"DownFromZeroAndBack",
     16,
     {{'p', 0, 0},
      {'m', M - 100, -100},
      {'m', M - 16000, -16000},
      {'m', M - 30000, -30000},
      {'m', M - 100, -100},
      {'m', 50, 50}}},
    {"RawBitsAboveTheCounterAreIgnored", 16, {{'p', 0, 0}, {'m', 0x10005, 5}, {'m', 0xFFFF0000u + 7, 7}}},
    {"TwentyFourBitPresetMinusOne", 24, {{'p', -1, 0xFFFFFF}, {'m', 0xFFFFFF, -1}, {'m', 16, 16}}},
};

class SwCounter : public ::testing::TestWithParam<Sequence> {};

TEST_P(SwCounter, KeepsTheCountContinuous) {
  const Sequence& s = GetParam();
  BareEncoder enc(s.bits);
  int i = 0;
  for (const Step& st : s.steps) {
    // A preset is signed, while a merge takes the raw bits unsigned.
    int got = st.op == 'p' ? enc.swCounterPreset(0, (int)st.arg) : enc.swCounterMerge(0, (unsigned)st.arg);
    EXPECT_EQ(got, st.want) << "step " << i << ": " << st.op << "(" << st.arg << ")";
    i++;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, SwCounter, ::testing::ValuesIn(sequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
