// The JR3 PCI accelerometer: everything goes to its channel object on input 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "driver/KaAccelSensorJr3PCI.h"
#include "driver/KaForceSensorJr3PCI.h"
#include "platform/KaJr3PciCard.h"
#include "sim/KaSimJr3PciCard.h"

namespace {

using ::testing::HasSubstr;

// Makes card_ the process-wide PCI card for one test and puts the shared simulated card back
// afterwards, so that no later test reaches a card that is gone. Sensors are created in the test
// bodies, after the switch.
class AccelTest : public ::testing::Test {
protected:
  void SetUp() override { kaSetJr3PciCard(&card_); }
  void TearDown() override { kaSetJr3PciCard(&kaSimJr3PciCard()); }

  void accelerate(const float a[6]) { card_.input(1).setLoad(a); }

  KaSimJr3PciCard card_;
};

const float kAccel[6] = {1.5f, -9.81f, 3.0f, 20.0f, -40.0f, 100.0f};

TEST_F(AccelTest, ReadsTheAccelerationsOfInputOne) {
  KaAccelSensorJr3PCI accel;
  ASSERT_EQ(1, accel.flag());
  EXPECT_EQ(6, accel.channelCount());
  const float wrench[6] = {100, 100, 100, 10, 10, 10};
  card_.input(0).setLoad(wrench);  // must not show
  accelerate(kAccel);
  // A word of 16384 stands for the full scale, so rounding costs at most half a step: 50 / 16384 /
  // 2 is about 0.0015. The factor 1.01 leaves room for float rounding.
  const float fullScales[6] = {50, 50, 50, 500, 500, 500};
  float v[6];
  ASSERT_EQ(1, accel.values(v));
  for (int i = 0; i < 6; i++) EXPECT_NEAR(kAccel[i], v[i], fullScales[i] / 16384 / 2 * 1.01f) << i;
  float one = 0.0f;
  ASSERT_EQ(1, accel.value(1, one));
  EXPECT_EQ(v[1], one);
}

TEST_F(AccelTest, ReadingsAreExactlyThoseOfTheChannelObject) {
  KaAccelSensorJr3PCI accel;
  // Both objects work on input 1 and are created before any load is applied, because construction
  // zeroes the input.
  KaForceSensorJr3PCI channel(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_1);
  accel.setRateDivisor(1);
  // Eight samples growing from 1.0 to 1.7 times kAccel keep the filters and the derivative from
  // being at rest, while every channel stays within its full scale.
  for (int k = 0; k < 8; k++) {
    float a[6];
    for (int i = 0; i < 6; i++) a[i] = kAccel[i] * (1.0f + 0.1f * k);
    accelerate(a);
  }
  for (int filter : {0, 3, 6}) {
    KaJr3Reading mine = accel.getAccel(filter), theirs = channel.getForces(filter);
    EXPECT_EQ(0, memcmp(&mine, &theirs, sizeof mine)) << "filter " << filter;
    mine = accel.getDerivativeAccel(filter);
    theirs = channel.getDerivativeForces(filter);
    EXPECT_EQ(0, memcmp(&mine, &theirs, sizeof mine)) << "derivative of filter " << filter;
  }
  // Rules out a match between two readings that are merely both zero.
  EXPECT_NE(0.0f, accel.getAccel(0)[1]);
}

TEST_F(AccelTest, ZeroRateDivisorAndStatusWordsReachInputOne) {
  KaAccelSensorJr3PCI accel;
  accelerate(kAccel);
  EXPECT_EQ(1, accel.zero());
  float v[6];
  accel.values(v);
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, v[i]) << i;

  accel.setRateDivisor(12);
  EXPECT_EQ(12, card_.input(1).read(0xE3));
  // Input 0 keeps its divisor of 1, so the write reached input 1 alone.
  EXPECT_EQ(1, card_.input(0).read(0xE3));
  EXPECT_EQ(12, accel.getRateDivisor());

  card_.input(1).signalError(0x0020);
  // 1200 is 2.4 times the full scale of 500, more than a 16-bit word can hold (just under twice
  // the full scale). Channel 5 therefore saturates, which is bit 5, 0x0020.
  const float hard[6] = {0, 0, 0, 0, 0, 1200};  // beyond 500 rad/s^2
  accelerate(hard);
  EXPECT_EQ(1, accel.getErrorCount());
  EXPECT_EQ(0x0020, accel.getErrorMessages());
  EXPECT_EQ(0x0020, accel.getSaturationWarning());
  EXPECT_EQ(0, card_.input(0).read(0xEE));
}

// Channel 6 is the first one past the end.
TEST_F(AccelTest, ValueOutsideTheChannelsLeavesTheOutputAlone) {
  KaAccelSensorJr3PCI accel;
  float out = 2.0f;
  EXPECT_EQ(0, accel.value(6, out));
  EXPECT_EQ(2.0f, out);
}

// A card with one input has nothing on input 1, so the channel object fails. The accelerometer
// must pass on that same flag value, and its self-test must refuse to run on it.
TEST_F(AccelTest, TakesTheFlagOfItsChannelObject) {
  KaSimJr3PciCard oneInput(1);
  kaSetJr3PciCard(&oneInput);
  KaForceSensorJr3PCI channel(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_1);
  KaAccelSensorJr3PCI accel;
  EXPECT_NE(1, accel.flag());
  EXPECT_EQ(channel.flag(), accel.flag());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, accel.selfTest());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("KaDriverIntf::error: constructor\n"));
}

TEST_F(AccelTest, SelfTestPassesOnAUsableAccelerometer) {
  KaAccelSensorJr3PCI accel;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(1, accel.selfTest());
  ::testing::internal::GetCapturedStdout();
}

}  // namespace
