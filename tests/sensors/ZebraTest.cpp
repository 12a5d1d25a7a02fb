// The Zebra force sensor against the simulated interface ports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "driver/KaForceSensorZebra.h"
#include "platform/KaPortIO.h"
#include "sim/KaSimBus.h"
#include "sim/KaSimZebraPorts.h"
#include "sim/KaSimZebraSensor.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Rows are the calibrated outputs, columns the converter signals: output r is the sum over c of
// kCalibration[r][c] times signal c, with the offsets removed. It is the test's own copy of the
// driver's figures, so a new calibration must be entered here, in column0 and in the text
// DisplayPrintsMatrixBiasAndLimits expects.
const float kCalibration[6][6] = {{-1.7784f, -1.0971f, 3.8723f, 26.2445f, 0.7026f, -27.9429f},
                                  {-0.5493f, -31.726f, 1.3351f, 16.3219f, 1.1705f, 15.4353f},
                                  {-16.6844f, 0.9761f, -21.4195f, 1.4956f, -20.8422f, 0.3404f},
                                  {0.0047f, -0.4421f, -0.4749f, 0.2526f, 0.4806f, 0.2106f},
                                  {0.4534f, -0.022f, -0.2898f, -0.2785f, -0.2582f, 0.3539f},
                                  {-0.0041f, -0.4082f, -0.0283f, -0.3738f, -0.0224f, -0.3718f}};

KaSimAccess out8(unsigned short port, unsigned char v) { return {KaSimAccess::OUT8, port, v}; }

// The simulated interface with a sensor on each of the three numbers.
class ZebraTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved before anything can fail, because TearDown runs even after a failed ASSERT here and
    // must not install an uninitialised pointer. Without the restore, the global bus would outlive
    // this fixture as a dangling pointer.
    previous_ = kaPortBus();
    ASSERT_EQ(1,
              bus_.attach(&ports_, KaSimZebraPorts::KA_SIM_ZEBRA_BASE, KaSimZebraPorts::KA_SIM_ZEBRA_PORTS));
    for (int s = 0; s < 3; s++) ports_.connect(s, &sensors_[s]);
    kaSetPortBus(&bus_);
  }
  void TearDown() override { kaSetPortBus(previous_); }

  KaPortBus* previous_;
  KaSimBus bus_;
  KaSimZebraPorts ports_;
  KaSimZebraSensor sensors_[3];
};

TEST_F(ZebraTest, ConstructionConfiguresThePortsBeforeSampling) {
  bus_.traceOn();
  KaForceSensorZebra zebra(0);
  EXPECT_EQ(1, zebra.flag());
  const std::vector<KaSimAccess>& t = bus_.trace();
  std::vector<KaSimAccess> expected = {out8(0xFF93, 0x9A), out8(0xFF97, 0x98), out8(0xFF92, 0x00),
                                       out8(0xFF96, 0x00)};
  // Four set-up writes, then one sample of each of the six channels at five accesses apiece (three
  // writes, two reads): 34 in all.
  ASSERT_EQ(4u + 6 * 5, t.size()) << kaSimTraceText(t);
  EXPECT_EQ(expected, std::vector<KaSimAccess>(t.begin(), t.begin() + 4));
}

TEST_F(ZebraTest, SamplingSelectsPulsesThenReadsHighBeforeLow) {
  // The select code is 7 minus the channel, in the low nibble for sensors 0 and 1 and in the high
  // nibble for sensor 2. The pulse adds the top bit of that nibble. Sensor 2, channel 5: 7 - 5 = 2
  // gives 0x20, pulsed 0xA0.
  const struct Case {
    int sensor, channel;
    unsigned short select, high, low;
    unsigned char code, pulsed;
  } cases[] = {
      {0, 0, 0xFF92, 0xFF91, 0xFF90, 0x07, 0x0F}, {0, 5, 0xFF92, 0xFF91, 0xFF90, 0x02, 0x0A},
      {1, 3, 0xFF96, 0xFF95, 0xFF94, 0x04, 0x0C}, {2, 0, 0xFF92, 0xFF95, 0xFF91, 0x70, 0xF0},
      {2, 5, 0xFF92, 0xFF95, 0xFF91, 0x20, 0xA0},
  };
  for (const Case& c : cases) {
    KaForceSensorZebra zebra(c.sensor);
    // Tracing starts after construction, whose own sampling would otherwise come first in the
    // trace; clearing drops the previous case's accesses.
    bus_.traceOn();
    bus_.clearTrace();
    float out;
    ASSERT_EQ(1, zebra.value(c.channel, out));
    const std::vector<KaSimAccess>& t = bus_.trace();
    ASSERT_EQ(5u, t.size()) << kaSimTraceText(t);
    EXPECT_EQ(out8(c.select, c.code), t[0]) << "sensor " << c.sensor << " channel " << c.channel;
    EXPECT_EQ(out8(c.select, c.pulsed), t[1]) << "sensor " << c.sensor << " channel " << c.channel;
    EXPECT_EQ(out8(c.select, c.code), t[2]) << "sensor " << c.sensor << " channel " << c.channel;
    // Reads are checked by kind and port only, since the byte returned depends on the simulated
    // conversion.
    EXPECT_EQ(KaSimAccess::IN8, t[3].kind);
    EXPECT_EQ(c.high, t[3].port);
    EXPECT_EQ(KaSimAccess::IN8, t[4].kind);
    EXPECT_EQ(c.low, t[4].port);
    bus_.traceOff();
  }
}

// Data ports that hold fixed bytes: the driver's decoding on its own.
class FixedBytes : public KaSimDevice {
public:
  // The index is valid for ports 0xFF90 to 0xFF97 only, which is the range the test attaches.
  unsigned char in8(unsigned short port) override { return bytes[port - 0xFF90]; }
  void out8(unsigned short, unsigned char) override {}
  unsigned char bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

TEST(ZebraConversion, SamplesBecomeSignedVoltsThroughEachSensorsBitLayout) {
  // Volts are (code - 512) * -10/1024, so code 0 gives +5 V and the sign is inverted. Sensor 1
  // with 0x01 and 0x80: 256 + 128 = 384, and -128 steps give +1.25 V. Sensor 2 with 0x04 and 0x04:
  // each shifts down to 1, so 1 * 64 + 1 = 65, about 4.365 V.
  const struct Case {
    int sensor;
    unsigned short highPort, lowPort;
    unsigned char high, low;
    float volts;
  } cases[] = {
      {0, 0xFF91, 0xFF90, 0x02, 0x00, 0.0f},                          // 512
      {0, 0xFF91, 0xFF90, 0x00, 0x00, 5.0f},                          // 0
      {0, 0xFF91, 0xFF90, 0x03, 0xFF, -10.0f * 511 / 1024},           // 1023
      {0, 0xFF91, 0xFF90, 0xFE, 0x01, (float)(1 * -0.009765625)},     // masked: 513
      {1, 0xFF95, 0xFF94, 0x01, 0x80, (float)(-128 * -0.009765625)},  // 384
      // Sensor 2: six low bits on bits 2..7 of 0xFF91, four high bits on
      // bits 2..5 of 0xFF95.
      {2, 0xFF95, 0xFF91, 0x3C, 0xFC, -10.0f * 511 / 1024},  // 1023
      {2, 0xFF95, 0xFF91, 0x20, 0x00, 0.0f},                 // 512
      {2, 0xFF95, 0xFF91, 0xC3, 0x03, 5.0f},                 // 0, other bits masked
      {2, 0xFF95, 0xFF91, 0x04, 0x04, (float)((65 - 512) * -0.009765625)},
  };
  for (const Case& c : cases) {
    KaSimBus bus;
    FixedBytes ports;
    bus.attach(&ports, 0xFF90, 8);
    KaPortBus* previous = kaPortBus();
    kaSetPortBus(&bus);
    KaForceSensorZebra zebra(c.sensor);
    // Set after construction, which sampled all ones. The expected volts show no trace of that
    // earlier reading: value() gives the raw signal, without offsets.
    ports.bytes[c.highPort - 0xFF90] = c.high;
    ports.bytes[c.lowPort - 0xFF90] = c.low;
    // Lies outside the converter's range of about -5 to 5 V, so an output left unwritten fails the
    // comparison.
    float out = 99.0f;
    EXPECT_EQ(1, zebra.value(1, out));
    EXPECT_FLOAT_EQ(c.volts, out) << "sensor " << c.sensor << " high " << (int)c.high << " low "
                                  << (int)c.low;
    // Restored on each pass because bus and ports die with it; the checks above are EXPECTs so
    // that this line is always reached.
    kaSetPortBus(previous);
  }
}

// Feeds chosen signals to the calibration, in place of the converter.
class FixedSignals : public KaForceSensorZebra {
public:
  // While the base constructor runs, a virtual call still reaches the base class's value(), so the
  // offsets come from the simulated converter and not from signals, which is not yet initialised.
  explicit FixedSignals(int sensorNum) : KaForceSensorZebra(sensorNum) {}
  int value(int channel, float& out) override {
    out = signals[channel];
    return 1;
  }
  float signals[6] = {0, 0, 0, 0, 0, 0};
};

TEST_F(ZebraTest, CalibrationMatrixTurnsSignalsIntoForces) {
  FixedSignals zebra(0);  // unloaded at construction: zero offsets
  zebra.signals[0] = 1.0f;
  float v[6];
  ASSERT_EQ(1, zebra.values(v));
  const float column0[6] = {-1.7784f, -0.5493f, -16.6844f, 0.0047f, 0.4534f, -0.0041f};
  for (int r = 0; r < 6; r++) EXPECT_EQ(column0[r], v[r]) << r;

  // Cleared first, or column 0 would be added to the column 3 result.
  zebra.signals[0] = 0.0f;
  zebra.signals[3] = -2.0f;
  ASSERT_EQ(1, zebra.values(v));
  for (int r = 0; r < 6; r++) EXPECT_FLOAT_EQ(-2.0f * kCalibration[r][3], v[r]) << r;
}

// Worst-case error of one calibrated output from half a converter step on
// every signal.
float resolution(int row) {
  float sum = 0.0f;
  for (int c = 0; c < 6; c++) sum += fabsf(kCalibration[row][c]);
  // One step is 10/1024 V, halved for rounding, with 1 % added for float error. Row 0:
  // coefficients sum to 61.6378, giving about 0.304.
  return sum * 10.0f / 1024 / 2 * 1.01f;
}

TEST_F(ZebraTest, AppliedLoadReadsBackInNewtonsAndNewtonMetresOnEverySensor) {
  const float wrench[6] = {25.0f, -40.0f, 60.0f, 0.8f, -1.1f, 0.3f};
  for (int s = 0; s < 3; s++) {
    const float none[6] = {0, 0, 0, 0, 0, 0};
    // The sensor must be unloaded while the driver is constructed, or the old load would be
    // subtracted from the readings.
    sensors_[s].setLoad(none);
    KaForceSensorZebra zebra(s);
    ASSERT_EQ(1, sensors_[s].setLoad(wrench));
    float v[6];
    ASSERT_EQ(1, zebra.values(v));
    for (int r = 0; r < 6; r++)
      EXPECT_NEAR(wrench[r], v[r], resolution(r)) << "sensor " << s << " axis " << r;
  }
}

TEST_F(ZebraTest, LoadAtConstructionIsTheZeroOfLaterReadings) {
  const float steady[6] = {10.0f, 5.0f, -30.0f, 0.2f, 0.1f, -0.4f};
  sensors_[1].setLoad(steady);
  KaForceSensorZebra zebra(1);
  float v[6];
  zebra.values(v);
  // Exact equality holds because an unchanged load converts to the same codes as the offsets did.
  for (int r = 0; r < 6; r++) EXPECT_EQ(0.0f, v[r]) << r;

  const float more[6] = {10.0f, 25.0f, -30.0f, 0.2f, 0.1f, 0.6f};
  sensors_[1].setLoad(more);
  zebra.values(v);
  // Two roundings add up here, one in the stored offset and one in the new reading, hence twice
  // the resolution. The expected 20 is 25 - 5.
  EXPECT_NEAR(20.0f, v[1], 2 * resolution(1));
  EXPECT_NEAR(1.0f, v[5], 2 * resolution(5));

  EXPECT_EQ(1, zebra.zero());
  zebra.values(v);
  for (int r = 0; r < 6; r++) EXPECT_EQ(0.0f, v[r]) << r;
}

TEST_F(ZebraTest, ValueRejectsChannelsAboveFiveWithoutTouchingThePorts) {
  KaForceSensorZebra zebra(0);
  bus_.traceOn();
  for (int channel : {6, -1}) {
    float out = 4.25f;
    EXPECT_EQ(0, zebra.value(channel, out)) << channel;
    EXPECT_EQ(4.25f, out) << channel;
  }
  EXPECT_TRUE(bus_.trace().empty());
}

TEST_F(ZebraTest, LimitsDependOnTheSensorNumber) {
  const struct Case {
    int sensor;
    float force, torque;
  } cases[] = {{0, 180.0f, 2.5f}, {1, 180.0f, 2.5f}, {2, 180.0f, 4.0f}};
  for (const Case& c : cases) {
    KaForceSensorZebra zebra(c.sensor);
    EXPECT_EQ(c.force, zebra.forceMax()) << c.sensor;
    EXPECT_EQ(c.torque, zebra.torqueMax()) << c.sensor;
  }
}

TEST_F(ZebraTest, DisplayPrintsMatrixBiasAndLimits) {
  const float steady[6] = {0, 0, 0, 0, 0, 0};
  sensors_[2].setLoad(steady);
  const double offset[6] = {1.0, 0, 0, 0, 0, 0};  // about one volt on signal 0
  // Must precede construction, where the bias is taken.
  sensors_[2].setSignals(offset);
  KaForceSensorZebra zebra(2);
  ::testing::internal::CaptureStdout();
  zebra.display();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, StartsWith("calibration matrix:\n"
                              "-1.778400 -1.097100 3.872300 26.244499 0.702600 -27.942900 \n"));
  // The bias is printed after calibration, not in volts: 1.0 V is 102.4 steps, converted as 102,
  // or 0.99609375 V, and times -1.7784 that is -1.771453.
  EXPECT_THAT(out,
              HasSubstr("\n-0.004100 -0.408200 -0.028300 -0.373800 -0.022400 -0.371800 \nbias: -1.771453 "));
  EXPECT_THAT(out, HasSubstr(" \nmax force         = 180.000000\nmax torque        = 4.000000\n"));
}

TEST(ZebraDeathTest, SensorNumbersOutsideZeroToTwoStopTheProgram) {
  for (int bad : {3, -1}) {
    // The expected text is the checked condition itself, so rewording the condition breaks this
    // test. HasSubstr keeps the bars literal; a plain string would be taken as a regular
    // expression.
    EXPECT_DEATH(KaForceSensorZebra zebra(bad),
                 HasSubstr("sensorNum==KA_ZEBRA_SENSOR_0 || sensorNum==KA_ZEBRA_SENSOR_1 || "
                           "sensorNum==KA_ZEBRA_SENSOR_2"))
        << bad;
  }
}

}  // namespace
