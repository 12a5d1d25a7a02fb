/*
 * Drives the converter driver on a simulated card and checks the volts it returns and, through the
 * recorded port trace, the accesses it makes. The driver keeps a reference to the owner's integer
 * of output bits, so some tests change that shadow after construction to see the next reading use
 * the new value. A failed value() returns 0 yet still sets the caller's volts; the later tests
 * provoke this with a stuck converter and with a shadow wider than 16 bits.
 */
#include "TrcRig.h"
#include "driver/KaADCTRC.h"

namespace {

using AdcTRC = TrcRig;
using AdcTRCDeathTest = TrcRig;

TEST_F(AdcTRC, ConstructionReleasesTheConverterFromReset) {
  ASSERT_TRUE(trc.converterInReset());
  int shadow = 0x0002;
  KaADCTRC adc(shadow);
  EXPECT_EQ(adc.flag(), 1);
  EXPECT_FALSE(trc.converterInReset());
  // Bit 0x4000 holds the converter out of reset. The driver sets it in the owner's integer as well
  // as in the register, so the owner's next write of its shadow does not put the converter back
  // into reset.
  EXPECT_EQ(shadow, 0x4002);
  EXPECT_EQ(trc.discreteOut(), 0x4002);
}

TEST_F(AdcTRC, ConvertsTheResultByteToVolts) {
  // One step of the byte is 5 V / 255, so 1 V gives 51. 2.5 V falls on 127.5, which the card
  // rounds to 128, and reads back as about 2.51 V.
  const struct Case {
    float input;
    int byte;
    float volts;
  } cases[] = {{5.0f, 255, 5.0f}, {0.0f, 0, 0.0f}, {1.0f, 51, 1.0f}, {2.5f, 128, 128 * 5.0f / 255}};
  int shadow = 0;
  KaADCTRC adc(shadow);
  for (const Case& c : cases) {
    trc.setAnalogInput(4, c.input);
    float v = -9.0f;
    auto t = traceOf([&] { EXPECT_EQ(adc.value(4, v), 1); });
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), in8(0x21C, (unsigned short)c.byte)) << kaSimTraceText(t);
    EXPECT_FLOAT_EQ(v, c.volts) << "byte " << c.byte;
  }
}

TEST_F(AdcTRC, EachChannelReadsItsOwnInput) {
  int shadow = 0;
  KaADCTRC adc(shadow);
  for (int ch = 0; ch < 8; ch++) trc.setAnalogInput(ch, 0.5f * ch + 0.2f);
  float v[8];
  ASSERT_EQ(adc.values(v), 1);
  // Rounding to a step of 0.0196 V is off by at most 0.0098 V, while neighbouring channels lie 0.5
  // V apart, so a mixed-up channel cannot pass.
  for (int ch = 0; ch < 8; ch++) EXPECT_NEAR(v[ch], 0.5f * ch + 0.2f, 0.01f) << "channel " << ch;
}

// One reading, access by access: multiplexer, reset pulse low then high with
// the owner's other outputs kept, conversion start, busy polls with a 10 ms
// sleep between, result. The shadow is the owner's own integer.
TEST_F(AdcTRC, OneReadingMakesExactlyTheAccessesOfTheConversion) {
  int shadow = 0x0003;
  KaADCTRC adc(shadow);
  // Bit 0x4000 is clear in this value, so the pulse goes out as 0x0045, then 0x4045.
  shadow = 0x0045;  // the owner changes its outputs; the driver must use them
  trc.setAnalogInput(6, 3.0f);
  // Two status reads show busy (bit 0x0040 set in 0x4040) and the third shows 0x4000. One sleep
  // follows each busy read, hence 2 * 10 ms = 0.020 s.
  trc.setConversionReads(2);
  double before = time.now();
  float v = 0.0f;
  auto t = traceOf([&] { v = adc.ReadValue(6); });
  std::vector<KaSimAccess> want = {
      out8(0x22C, 6),      out16(0x22E, 0x0045), out16(0x22E, 0x4045), in8(0x21E, 0),
      in16(0x20C, 0x4040), in16(0x20C, 0x4040),  in16(0x20C, 0x4000),  in8(0x21C, 153),
  };
  EXPECT_EQ(t, want) << kaSimTraceText(t);
  EXPECT_FLOAT_EQ(v, 3.0f);
  EXPECT_EQ(shadow, 0x4045);
  EXPECT_NEAR(time.now() - before, 0.020, 1e-9);
}

TEST_F(AdcTRC, AConverterThatStaysBusyIsAbandonedAfterOneSecondAndReportedOnce) {
  int shadow = 0;
  KaADCTRC adc(shadow);
  trc.setAnalogInput(0, 2.0f);
  trc.setConverterStuck(true);
  testing::internal::CaptureStdout();
  double before = time.now();
  float v = 0.0f;
  EXPECT_EQ(adc.value(0, v), 0);
  EXPECT_EQ(v, KA_ADC_BUSY_VOLTS);
  EXPECT_NEAR(time.now() - before, KA_ADC_WAIT_STEPS * KA_ADC_WAIT_STEP_US * 1e-6, 1e-9);
  // The second timeout must stay silent: the captured output covers both readings but holds one
  // message.
  EXPECT_EQ(adc.ReadValue(0), KA_ADC_BUSY_VOLTS);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "KaADCTRC::WaitForStatusBit(): converter still busy after 1000 ms, giving up\n");

  // Once the converter recovers, readings are good again and a later fault
  // is reported afresh.
  trc.setConverterStuck(false);
  trc.setConversionReads(1);
  EXPECT_EQ(adc.value(0, v), 1);
  EXPECT_NEAR(v, 2.0f, 0.01f);
  trc.setConverterStuck(true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(adc.value(0, v), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout(), "");
}

TEST_F(AdcTRC, AShadowTooWideForTheRegisterFailsTheReadingButReleasesTheReset) {
  int shadow = 0;
  KaADCTRC adc(shadow);
  trc.setAnalogInput(1, 4.0f);
  // 0x10001 needs 17 bits and the register takes 16.
  shadow = 0x10001;
  float v = -1.0f;
  EXPECT_EQ(adc.value(1, v), 0);
  EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(adc.ReadValue(1), 0.0f);
  EXPECT_EQ(adc.zero(), 0);
  EXPECT_FALSE(trc.converterInReset());
}

TEST_F(AdcTRC, ValuesStopsAtTheFirstFailingChannel) {
  int shadow = 0;
  KaADCTRC adc(shadow);
  trc.setConverterStuck(true);
  testing::internal::CaptureStdout();
  // 7 V lies above the 5 V full scale, so no good reading can produce it by chance.
  float v[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(adc.values(v), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(v[0], KA_ADC_BUSY_VOLTS);
  EXPECT_EQ(v[1], 7.0f);  // not read
  EXPECT_EQ(trc.conversions(), 1);
}

TEST_F(AdcTRCDeathTest, AChannelOutsideZeroToSevenStops) {
  int shadow = 0;
  KaADCTRC adc(shadow);
  float v;
  EXPECT_DEATH(adc.value(8, v), "channel>=0 && channel<channelCount\\(\\)");
  EXPECT_DEATH(adc.ReadValue(-1), "channel>=0 && channel<channelCount\\(\\)");
}

}  // namespace
