/*
 * Checks how the output driver turns volts into the 12-bit codes held by a simulated card, and
 * what it does with commands it cannot carry out. The codes run backwards, about 2047.5 - 204.75 *
 * (volts + a small offset of the channel), so +10 V lies near code 0 and -10 V at 4095. value()
 * limits the caller's own variable, converts it and writes one word to the channel's register.
 */
#include <math.h>

#include "TrcRig.h"
#include "driver/KaDACTRC.h"

namespace {

using DacTRC = TrcRig;
using DacTRCDeathTest = TrcRig;

TEST_F(DacTRC, WritesTheCodeOfEachCommandAndLimitsTheCallersVoltage) {
  const struct Case {
    int channel;
    float volts;
    int code;          // what the card must hold
    float voltsAfter;  // the caller's variable afterwards
  } cases[] = {
      {0, 12.5f, 2, 10.0f},                              // beyond +10 V: the +10 V code, v limited
      {0, 10.0f, 2, 10.0f},                              // trunc(2047.5 - 204.75 * 9.988)
      {0, -10.0f, 4095, -10.0f},                         // 4097 limited to the top code
      {0, -30.0f, 4095, -10.0f}, {0, 0.0f, 2049, 0.0f},  // trunc(2047.5 + 204.75 * 0.012)
      {3, 0.0f, 2049, 0.0f},                             // trunc(2047.5 + 204.75 * 0.009)
      {7, 5.0f, 1025, 5.0f},                             // trunc(2047.5 - 204.75 * 4.99)
  };
  KaDACTRC dac;
  ASSERT_EQ(dac.flag(), 1);
  for (const Case& c : cases) {
    float v = c.volts;
    EXPECT_EQ(dac.value(c.channel, v), 1);
    EXPECT_EQ(trc.dacCode(c.channel), c.code) << "channel " << c.channel << " at " << c.volts << " V";
    EXPECT_FLOAT_EQ(v, c.voltsAfter);
  }
}

TEST_F(DacTRC, OneWriteIsOneWordToTheChannelsRegister) {
  KaDACTRC dac;
  float v = 0.0f;
  auto t = traceOf([&] { dac.value(5, v); });
  // Channel 5's register is 0x230 + 2 * 5 = 0x23A.
  std::vector<KaSimAccess> want = {out16(0x23A, 2049)};  // 2047.5 + 204.75 * 0.01
  EXPECT_EQ(t, want) << kaSimTraceText(t);
}

TEST_F(DacTRC, ConstructionAndZeroLeaveEveryOutputAtZeroVolts) {
  // Load every output with a code away from zero volts, past the driver, so that the zeros found
  // below must come from the constructor.
  for (int ch = 0; ch < 8; ch++) bus.out16((unsigned short)(0x230 + 2 * ch), (unsigned short)(ch * 500));
  KaDACTRC dac;
  ASSERT_EQ(dac.flag(), 1);
  for (int ch = 0; ch < 8; ch++) EXPECT_NEAR(trc.dacVolts(ch), 0.0, 0.015) << "channel " << ch;

  for (int ch = 0; ch < 8; ch++) {
    float v = (ch & 1) ? 7.0f : -7.0f;
    dac.value(ch, v);
    // Only the size is checked here; one code is about 4.9 mV, so 0.02 V allows some four codes.
    EXPECT_NEAR(fabsf(trc.dacVolts(ch)), 7.0, 0.02);
  }
  EXPECT_EQ(dac.zero(), 1);
  for (int ch = 0; ch < 8; ch++) EXPECT_NEAR(trc.dacVolts(ch), 0.0, 0.015) << "channel " << ch;
}

TEST_F(DacTRC, OutputVoltageFollowsTheCommandWithTheSignTheAmplifiersExpect) {
  KaDACTRC dac;
  float v = 4.0f;
  dac.value(2, v);
  EXPECT_NEAR(trc.dacVolts(2), 4.0, 0.015);
  v = -9.5f;
  dac.value(2, v);
  EXPECT_NEAR(trc.dacVolts(2), -9.5, 0.015);
}

TEST_F(DacTRC, ANaNCommandDrivesZeroVolts) {
  KaDACTRC dac;
  // Start from 6 V, so that zero volts afterwards proves a write took place.
  float v = 6.0f;
  dac.value(1, v);
  // Comparisons with NaN are false, so a plain range limit would let it through to the conversion
  // to an integer, which is undefined for NaN.
  v = NAN;
  EXPECT_EQ(dac.value(1, v), 1);
  EXPECT_EQ(v, 0.0f);
  EXPECT_NEAR(trc.dacVolts(1), 0.0, 0.015);
}

TEST_F(DacTRC, VoltsToBitsTruncatesAndLimitsToTwelveBits) {
  KaDACTRC dac;
  EXPECT_EQ(dac.VoltsToBits(0, 0.0f), 2049);
  EXPECT_EQ(dac.VoltsToBits(0, -10.0f), 4095);
  // The volts are not limited here, only the code: 2047.5 - 204.75 * 10.188 is about -38, which
  // becomes 0.
  EXPECT_EQ(dac.VoltsToBits(0, 10.2f), 0);  // below the bottom code
  EXPECT_EQ(dac.VoltsToBits(0, 1e30f), 0);
  EXPECT_EQ(dac.ChannelToAddress(7), 0x23E);
  EXPECT_EQ(dac.WriteValue(0x230, 0x1000), 0);  // does not fit: 0 written, reported
  // The constructor left this register near 2049, so 0 shows that the refused code was replaced
  // and written.
  EXPECT_EQ(trc.dacCode(0), 0);
}

TEST_F(DacTRCDeathTest, AChannelOutsideZeroToSevenStops) {
  KaDACTRC dac;
  float v = 0.0f;
  EXPECT_DEATH(dac.value(8, v), "channel>=0 && channel<channelCount\\(\\)");
  EXPECT_DEATH(dac.value(-1, v), "channel>=0 && channel<channelCount\\(\\)");
}

}  // namespace
