#include "TrcRig.h"
#include "driver/KaADCTRC.h"
#include "driver/KaEncoderTRC.h"

namespace {

using SimTRCCard = TrcRig;
using SimPC7166 = TrcRig;

TEST_F(SimTRCCard, StatusWordCarriesBusyThermostatAndCalibratedBits) {
  EXPECT_EQ(bus.in16(0x20C), 0x0000);
  trc.setThermostat(0x21);
  EXPECT_EQ(bus.in16(0x20C), 0x2100);
  bus.out16(0x22E, 0x4040);  // converter running, calibration set
  EXPECT_EQ(bus.in16(0x20C), 0x6100);
  trc.setConversionReads(1);
  bus.in8(0x21E);
  EXPECT_EQ(bus.in16(0x20C), 0x6140);
  EXPECT_EQ(bus.in16(0x20C), 0x6100);
}

// The calibrated bit lives in the card: a second set of drivers (a second
// run of a program) finds it as the first left it, together with the counts.
TEST_F(SimTRCCard, CalibrationAndCountsSurviveFromOneRunToTheNext) {
  {
    int shadow = 0;
    KaEncoderTRC enc;
    KaADCTRC adc(shadow);
    EXPECT_FALSE(trc.calibrated());
    enc.zero();
    shadow |= 0x0040;
    bus.out16(0x22E, (unsigned short)shadow);
    trc.addJointCounts(0, 250);
  }
  EXPECT_TRUE(trc.calibrated());
  {
    int shadow = 0x0040;
    KaADCTRC adc(shadow);
    KaEncoderTRC enc;
    EXPECT_EQ(bus.in16(0x20C) & 0x4000, 0x4000);
    EXPECT_FLOAT_EQ(enc.channelValue(0), (float)(6.283185307179586 / 4));
  }
  trc.powerUp();
  EXPECT_FALSE(trc.calibrated());
  EXPECT_EQ(trc.jointCount(0), 0);
}

TEST_F(SimTRCCard, ConverterHeldInResetIgnoresStarts) {
  trc.setAnalogInput(0, 5.0f);
  bus.in8(0x21E);
  EXPECT_EQ(trc.conversions(), 0);
  EXPECT_EQ(bus.in8(0x21C), 0);
  bus.out16(0x22E, 0x4000);
  bus.in8(0x21E);
  EXPECT_EQ(trc.conversions(), 1);
  EXPECT_EQ(bus.in8(0x21C), 255);
  bus.out16(0x22E, 0x0000);  // reset again clears the result
  EXPECT_EQ(bus.in8(0x21C), 0);
}

TEST_F(SimTRCCard, RegistersBehaveAsTheirWidthsAndDirectionsSay) {
  bus.out16(0x230, 0x0000);
  bus.out16(0x23E, 0xFFFF);
  EXPECT_EQ(trc.dacCode(7), 0xFFF);
  EXPECT_FLOAT_EQ(trc.dacVolts(0), 10.0f);
  EXPECT_FLOAT_EQ(trc.dacVolts(7), -10.0f);
  trc.setJointCount(2, 0xFFFE);
  trc.addJointCounts(2, 3);
  EXPECT_EQ(bus.in16(0x214), 1);
  bus.out16(0x224, 0x8001);
  EXPECT_EQ(bus.in16(0x214), 0x8001);
  EXPECT_EQ(bus.in8(0x215), 0x80);
  EXPECT_EQ(bus.in16(0x230), 0xFFFF);  // output-only
  bus.out8(0x22C, 0x0D);
  EXPECT_EQ(trc.muxChannel(), 5);
}

TEST_F(SimPC7166, BytePointerCyclesAndMasterResetClearsTheChannel) {
  pc.setCount(1, 0xABCDEF);
  bus.out8(0x303, 0x03);  // latch and pointer to the low byte
  EXPECT_EQ(bus.in8(0x302), 0xEF);
  EXPECT_EQ(bus.in8(0x302), 0xCD);
  EXPECT_EQ(bus.in8(0x302), 0xAB);
  EXPECT_EQ(bus.in8(0x302), 0xEF);
  pc.addCounts(1, 0x600000);  // past the top of 24 bits
  EXPECT_EQ(pc.count(1), 0xBCDEF);
  EXPECT_EQ(pc.latch(1), 0xABCDEF);
  bus.out8(0x303, 0x20);
  EXPECT_EQ(pc.count(1), 0);
  EXPECT_EQ(pc.latch(1), 0);
  EXPECT_EQ(pc.bytePointer(1), 0);
  EXPECT_EQ(pc.count(0), 0);
}

}  // namespace
