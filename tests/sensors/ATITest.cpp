// The ATI force sensor against the simulated controller card.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/KaForceSensorATI.h"
#include "platform/KaPortIO.h"
#include "sim/KaSimATIController.h"
#include "sim/KaSimBus.h"

namespace {

using ::testing::HasSubstr;

// A word's address goes out on kAddressPort and the word itself passes through kDataPort.
// kStatusPort takes no part in that and is only polled while a command runs.
const unsigned short kAddressPort = 0x280;
const unsigned short kDataPort = 0x282;
const unsigned short kStatusPort = 0x284;

KaSimAccess out16(unsigned short port, unsigned short v) { return {KaSimAccess::OUT16, port, v}; }

// Puts a simulated card on a private bus and makes that bus the process-wide one the driver talks
// to. The driver reads the card's record and takes its zero while it is being constructed, so each
// test prepares card_ first and creates its KaForceSensorATI in the body.
class AtiTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved before the assertion below: TearDown runs even when SetUp fails, and must have a valid
    // bus to put back.
    previous_ = kaPortBus();
    ASSERT_EQ(1,
              bus_.attach(&card_, KaSimATIController::KA_SIM_ATI_BASE, KaSimATIController::KA_SIM_ATI_PORTS));
    kaSetPortBus(&bus_);
  }
  void TearDown() override { kaSetPortBus(previous_); }

  void load(float fx, float fy, float fz, float tx, float ty, float tz) {
    const float l[6] = {fx, fy, fz, tx, ty, tz};
    card_.setLoad(l);
  }
  void counts(short c0, short c1, short c2, short c3, short c4, short c5) {
    const short c[6] = {c0, c1, c2, c3, c4, c5};
    card_.setCounts(c);
  }

  KaPortBus* previous_;
  KaSimBus bus_;
  KaSimATIController card_;
};

TEST_F(AtiTest, ConstructionSendsTheSensorInformationCommandWithTheHandshake) {
  bus_.traceOn();
  KaForceSensorATI ati;
  const std::vector<KaSimAccess>& t = bus_.trace();
  // The address is sent once for both command words. The reply word 0x3FE is seen at 0 before
  // 0x0100 goes to 0x3FF, so the 1 found there later can only be this command's answer.
  std::vector<KaSimAccess> expected = {
      out16(kAddressPort, 0),     out16(kDataPort, 0x0100),          out16(kDataPort, 0x0000),
      out16(kAddressPort, 0x3FE), {KaSimAccess::IN16, kDataPort, 0}, out16(kAddressPort, 0x3FF),
      out16(kDataPort, 0x0100),
  };
  // Guards the iterator range below, which would run past the end of a shorter trace. Only the
  // prefix is compared, because the number of status polls that follow is not fixed.
  ASSERT_GT(t.size(), expected.size());
  EXPECT_EQ(expected, std::vector<KaSimAccess>(t.begin(), t.begin() + expected.size())) << kaSimTraceText(t);
  // Status polled until the done bit, then the reply, then the record from word 0.
  size_t i = expected.size();
  while (i < t.size() && t[i].port == kStatusPort) i++;
  // Keeps t[i] to t[i + 2] in range; t[i - 1] is valid because i starts at 7. Had no poll taken
  // place, t[i - 1] would be the last expected write, and 0x0100 & 0x10 is 0, so the next check
  // would fail.
  ASSERT_LT(i + 3, t.size());
  EXPECT_EQ(0x10, t[i - 1].value & 0x10);
  EXPECT_EQ(out16(kAddressPort, 0x3FE), t[i]);
  EXPECT_EQ((KaSimAccess{KaSimAccess::IN16, kDataPort, 1}), t[i + 1]);
  EXPECT_EQ(out16(kAddressPort, 0), t[i + 2]);
  EXPECT_EQ(1, ati.flag());
}

// A reading is ten times the counts divided by the record's figure: 250 * 10 / 1000 = 2.5 for a
// force, 32767 * 10 / 500 = 655.34 for a torque. The record must be filled in before the sensor is
// constructed, which is when it is read.
TEST_F(AtiTest, CountsScaleByTheCountsPerForceAndTorqueOfTheRecord) {
  card_.record().countsPerForce = 1000;
  card_.record().countsPerTorque = 500;
  KaForceSensorATI ati;  // unloaded: the zero is 0
  counts(250, -1000, 0, 50, -1, 32767);
  float v[6];
  ASSERT_EQ(1, ati.values(v));
  EXPECT_FLOAT_EQ(2.5f, v[0]);
  EXPECT_FLOAT_EQ(-10.0f, v[1]);
  EXPECT_FLOAT_EQ(0.0f, v[2]);
  EXPECT_FLOAT_EQ(1.0f, v[3]);
  EXPECT_FLOAT_EQ(-0.02f, v[4]);
  EXPECT_FLOAT_EQ(655.34f, v[5]);
}

TEST_F(AtiTest, LoadAtConstructionIsTheZeroOfLaterReadings) {
  load(20.0f, -5.0f, 80.0f, 1.5f, -0.25f, 0.75f);
  KaForceSensorATI ati;
  ASSERT_EQ(1, ati.flag());
  float v[6];
  ASSERT_EQ(1, ati.values(v));
  // Exactly 0, not merely near it: an unchanged load gives the same counts as at the zeroing, so
  // nothing is left after the subtraction.
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, v[i]) << i;

  // A load on top of it reads back within one count (0.01 N, 0.001 N·m).
  load(23.0f, -5.5f, 70.0f, 1.0f, -0.25f, 1.0f);
  ASSERT_EQ(1, ati.values(v));
  // New load less the load at construction, for example 23 - 20 = 3 and 70 - 80 = -10.
  const float delta[6] = {3.0f, -0.5f, -10.0f, -0.5f, 0.0f, 0.25f};
  for (int i = 0; i < 3; i++) EXPECT_NEAR(delta[i], v[i], 0.01f) << i;
  for (int i = 3; i < 6; i++) EXPECT_NEAR(delta[i], v[i], 0.001f) << i;

  // zero() makes the present load the new zero.
  EXPECT_EQ(1, ati.zero());
  ASSERT_EQ(1, ati.values(v));
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, v[i]) << i;
}

// With on-demand sampling the card has a sample only when postSample() is called, so the test
// decides what each reading finds. Word 0x100 is back at 0 once a sample has been taken, and word
// 0x101 is set when a sample was overrun.
TEST_F(AtiTest, ValuesTakeTheSampleAndClearTheOverrunWordOnlyWhenSet) {
  card_.setSampling(KaSimATIController::KA_SIM_ATI_ON_DEMAND);
  card_.postSample();  // taken by the zeroing at construction
  KaForceSensorATI ati;
  ASSERT_EQ(1, ati.flag());
  EXPECT_EQ(0, card_.word(0x100));

  float v[6];
  card_.postSample();
  bus_.traceOn();
  ASSERT_EQ(1, ati.values(v));
  EXPECT_EQ(0, card_.writesTo(0x101));
  EXPECT_EQ(0, card_.word(0x100));
  // The count is the baseline for the overrun case below, which may cost two accesses more and no
  // others.
  EXPECT_EQ(12u, bus_.trace().size()) << kaSimTraceText(bus_.trace());

  // Two samples posted without a take: the card flags the overrun.
  card_.postSample();
  card_.postSample();
  // Makes sure the overrun really is flagged; without it the single write checked below would
  // prove nothing.
  ASSERT_EQ(1, card_.word(0x101));
  bus_.clearTrace();
  ASSERT_EQ(1, ati.values(v));
  EXPECT_EQ(1, card_.writesTo(0x101));
  EXPECT_EQ(0, card_.word(0x101));
  const std::vector<KaSimAccess>& t = bus_.trace();
  ASSERT_EQ(14u, t.size()) << kaSimTraceText(t);
  // The two extra accesses, address 0x101 and the 0 written there, come after the first three and
  // before the driver moves on to 0x102.
  EXPECT_EQ(out16(kAddressPort, 0x101), t[3]);
  EXPECT_EQ(out16(kDataPort, 0), t[4]);
  EXPECT_EQ(out16(kAddressPort, 0x102), t[5]);
}

// A missing sample is not a lasting failure: flag() is 0 because the zeroing at construction
// failed, yet values() succeeds as soon as a sample is posted.
TEST_F(AtiTest, ValuesGiveUpWhenNoSampleArrivesAndLeaveTheArrayAlone) {
  card_.setSampling(KaSimATIController::KA_SIM_ATI_ON_DEMAND);
  KaForceSensorATI ati;
  EXPECT_EQ(0, ati.flag());  // the zeroing found no sample either
  float v[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0, ati.values(v));
  for (int i = 0; i < 6; i++) EXPECT_EQ(i + 1.0f, v[i]);
  // No sample was taken, so the driver must not have written the word that marks one as taken.
  EXPECT_EQ(0, card_.writesTo(0x100));

  card_.postSample();  // the card comes back
  EXPECT_EQ(1, ati.values(v));
}

TEST_F(AtiTest, FailedSensorInformationLeavesAZeroRecordAndAnUnusableSensor) {
  // Two ways to fail: with a delay of -1 the command never completes, so its reply of 1 must not
  // count; with a delay of 3 it completes but replies 0. Both must end in the same state.
  const struct Case {
    const char* what;
    int delay;
    unsigned short reply;
  } cases[] = {{"hung card", -1, 1}, {"refused command", 3, 0}};
  for (const Case& c : cases) {
    card_.setCommandDelay(c.delay);
    card_.setCommandReply(c.reply);
    ::testing::internal::CaptureStdout();
    KaForceSensorATI ati;
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("KaForceSensorATI: can't read the sensor information\n")) << c.what;
    EXPECT_EQ(0, ati.flag()) << c.what;
    EXPECT_EQ(0.0f, ati.forceMax()) << c.what;
    EXPECT_EQ(0.0f, ati.torqueMax()) << c.what;
    float v[6] = {9, 9, 9, 9, 9, 9};
    load(10, 10, 10, 1, 1, 1);
    // The failed record shows in flag() and not here: values() still returns 1, with every channel
    // at 0. A caller has to check flag() to tell this from an unloaded sensor.
    EXPECT_EQ(1, ati.values(v)) << c.what;
    for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, v[i]) << c.what;  // no scale, no reading
  }
}

TEST_F(AtiTest, SendCommandReportsTheReplyWord) {
  KaForceSensorATI ati;
  unsigned short unknown[2] = {0x0200, 0};
  // The reply 0 means refused. The commands that follow succeed, so a refusal does not block the
  // card.
  EXPECT_EQ(0, ati.SendCommand(unknown, 2));
  unsigned short info[2] = {0x0100, 0};
  EXPECT_EQ(1, ati.SendCommand(info, 2));
  EXPECT_EQ(1, ati.ReadSensorInfo());
}

// Read as signed 16-bit numbers, these limits would come out as -1 and -25536.
TEST_F(AtiTest, LimitsAreTheUnsignedRecordFields) {
  card_.record().maxForce = 65535;
  card_.record().maxTorque = 40000;
  KaForceSensorATI ati;
  EXPECT_EQ(65535.0f, ati.forceMax());
  EXPECT_EQ(40000.0f, ati.torqueMax());
}

// The values sit at first, last and scattered positions so that a swapped row, column or array
// changes the text. Bias is printed in decimal; the words of the four arrays after it are
// sign-extended before being printed in hex, so -2 shows as fffffffe and -32768 as ffff8000.
TEST_F(AtiTest, DisplayPrintsTheRecordWithSignedBiasAndHexWords) {
  KaSimATIController::Record& r = card_.record();
  r.cmd_rc = 0x1f;
  r.mode = 3;
  for (int row = 0; row < 6; row++)
    for (int c = 0; c < 8; c++) r.calibration[row][c] = row * 10 + c;
  // Too large for 16 bits, so a calibration entry cut to a short would show.
  r.calibration[5][7] = -70000;
  r.bias[0] = -2;
  r.bias[7] = 300;
  r.Mm[0] = -2;
  r.Mm[1] = 0x1a;
  r.Bm[2] = 1;
  r.Mb[3] = -32768;
  r.Bb[7] = 0x7fff;
  r.numGages = 6;
  r.countsPerForce = 80;
  r.countsPerTorque = 4000;
  r.maxForce = 65535;
  r.maxTorque = 100;
  r.maxTemperature = 70;
  r.minTemperature = 5;
  r.units = 2;
  r.serialNumber = 4711;
  KaForceSensorATI ati;

  ::testing::internal::CaptureStdout();
  ati.display();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "cmd_rc:   1f\n"
      "mode: 3\n"
      "calibration matrix:\n"
      "0 1 2 3 4 5 6 7 \n"
      "10 11 12 13 14 15 16 17 \n"
      "20 21 22 23 24 25 26 27 \n"
      "30 31 32 33 34 35 36 37 \n"
      "40 41 42 43 44 45 46 47 \n"
      "50 51 52 53 54 55 56 -70000 \n"
      "bias: -2 0 0 0 0 0 0 300 "
      "\nMm: fffffffe 1a 0 0 0 0 0 0 "
      "\nBm: 0 0 1 0 0 0 0 0 "
      "\nMb: 0 0 0 ffff8000 0 0 0 0 "
      "\nBb: 0 0 0 0 0 0 0 7fff "
      "\n"
      "number of gages   = 6\n"
      "counts per force  = 80\n"
      "counts per torque = 4000\n"
      "max force         = 65535\n"
      "max torque        = 100\n"
      "max temperature   = 70\n"
      "min temperature   = 5\n"
      "units             = 2\n"
      "serial number     = 4711\n",
      out);
}

// The refused call still sets the output to 0, unlike a failed values(), which leaves its array
// untouched.
TEST_F(AtiTest, ValueIsNotOffered) {
  KaForceSensorATI ati;
  float out = 3.0f;
  EXPECT_EQ(0, ati.value(0, out));
  EXPECT_EQ(0.0f, out);
}

}  // namespace
