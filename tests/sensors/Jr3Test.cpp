// JR3 sensors on the simulated ISA receiver and the simulated PCI card.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "driver/KaForceSensorJr3ISA.h"
#include "driver/KaForceSensorJr3PCI.h"
#include "platform/KaJr3PciCard.h"
#include "platform/KaPortIO.h"
#include "sim/KaSimBus.h"
#include "sim/KaSimJr3ISA.h"
#include "sim/KaSimJr3PciCard.h"
#include "sim/KaSimJr3Sensor.h"

namespace {

// Every access to a sensor word is a pair: its address to kAddressPort, then the data read or
// written at kDataPort.
const unsigned short kAddressPort = 0x200;
const unsigned short kDataPort = 0x202;

KaSimAccess out16(unsigned short port, unsigned short v) { return {KaSimAccess::OUT16, port, v}; }

// Word addresses the driver sent to the address port, in order.
std::vector<unsigned short> addressesOf(const std::vector<KaSimAccess>& trace) {
  std::vector<unsigned short> a;
  for (const KaSimAccess& x : trace)
    if (x.kind == KaSimAccess::OUT16 && x.port == kAddressPort) a.push_back(x.value);
  return a;
}

// For example, range(0x90, 3) gives 0x90, 0x91, 0x92. The cast is needed because the sum is an
// int.
std::vector<unsigned short> range(unsigned short first, int count) {
  std::vector<unsigned short> a;
  for (int i = 0; i < count; i++) a.push_back((unsigned short)(first + i));
  return a;
}

// The ISA receiver card on a bus of the test's own.
class Jr3IsaTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Kept so that TearDown can put the earlier bus back before bus_ and card_ are destroyed.
    previous_ = kaPortBus();
    ASSERT_EQ(1, bus_.attach(&card_, KaSimJr3ISA::KA_SIM_JR3_ISA_BASE, KaSimJr3ISA::KA_SIM_JR3_ISA_PORTS));
    kaSetPortBus(&bus_);
  }
  void TearDown() override { kaSetPortBus(previous_); }

  void load(float fx, float fy, float fz, float mx, float my, float mz) {
    const float l[6] = {fx, fy, fz, mx, my, mz};
    card_.sensor().setLoad(l);
  }

  KaPortBus* previous_;
  KaSimBus bus_;
  KaSimJr3ISA card_;
};

// Exposes the software offsets, which the JR3 family must leave alone.
class ExposedJr3ISA : public KaForceSensorJr3ISA {
public:
  const float* bias() const { return bias_; }
};

// The hooks are plain functions without a context argument, so what they record, and the bus they
// look at, have to be globals. accessesBefore holds the number of bus accesses made when each hook
// was called: [0] for the privilege, [1] for the mapping.
struct HookLog {
  std::vector<std::string> calls;
  size_t accessesBefore[2];
  unsigned long mapLength, mapBase;
} hookLog_G;
KaSimBus* hookBus_G = nullptr;

int recordPrivilege() {
  hookLog_G.calls.push_back("privilege");
  hookLog_G.accessesBefore[0] = hookBus_G->trace().size();
  return 1;
}
unsigned long recordMap(unsigned long length, unsigned long base) {
  hookLog_G.calls.push_back("map");
  hookLog_G.accessesBefore[1] = hookBus_G->trace().size();
  hookLog_G.mapLength = length;
  hookLog_G.mapBase = base;
  // Handing back the base unchanged keeps the driver on the ports where the simulated card is
  // attached.
  return base;
}

TEST_F(Jr3IsaTest, ConstructionTakesPrivilegeMapsZeroesThenReadsTheFullScales) {
  const short fullScales[6] = {100, 100, 250, 10, 10, 12};
  card_.sensor().setFullScales(fullScales);
  kaDefaultPortBus();  // the backend's own hooks, if any, are in place first
  static const KaPortAccessHooks hooks = {recordPrivilege, recordMap};
  kaSetPortAccessHooks(&hooks);
  hookBus_G = &bus_;
  hookLog_G = HookLog();
  // Tracing starts before the construction, so the zero counts checked below really mean that no
  // port was touched before both hooks had run.
  bus_.traceOn();

  KaForceSensorJr3ISA jr3;
  // Removed at once: the hooks use hookBus_G, which points at this test's own bus.
  kaSetPortAccessHooks(nullptr);

  EXPECT_EQ(1, jr3.flag());
  EXPECT_EQ((std::vector<std::string>{"privilege", "map"}), hookLog_G.calls);
  EXPECT_EQ(0u, hookLog_G.accessesBefore[0]);
  EXPECT_EQ(0u, hookLog_G.accessesBefore[1]);
  // Four byte-wide ports from 0x200 cover the two 16-bit ports at 0x200 and 0x202.
  EXPECT_EQ(4u, hookLog_G.mapLength);
  EXPECT_EQ(0x200u, hookLog_G.mapBase);

  // The zero command comes first, then one address and one read for each full scale at 0x80 to
  // 0x85: 2 + 6 * 2 = 14 accesses and nothing else.
  std::vector<KaSimAccess> expected = {out16(kAddressPort, 0xE7), out16(kDataPort, 0x0800)};
  for (int i = 0; i < 6; i++) {
    expected.push_back(out16(kAddressPort, (unsigned short)(0x80 + i)));
    expected.push_back({KaSimAccess::IN16, kDataPort, (unsigned short)fullScales[i]});
  }
  EXPECT_EQ(expected, bus_.trace()) << kaSimTraceText(bus_.trace());
  // The JR3 driver gives -1 for both maxima, even though it has just read the full scales.
  EXPECT_EQ(-1.0f, jr3.forceMax());
  EXPECT_EQ(-1.0f, jr3.torqueMax());
}

// A word of 2^14 is the full scale: the words at the edges of the range.
TEST_F(Jr3IsaTest, WordsScaleByTwoToTheMinusFourteenTimesTheFullScale) {
  const short fullScales[6] = {100, 100, 100, 100, 100, 100};
  // Has to come before the construction, when the driver reads the scales it will go on using.
  card_.sensor().setFullScales(fullScales);
  KaForceSensorJr3ISA jr3;
  // With a full scale of 100, a load of -200 gives -200 / 100 * 16384 = -32768, the lowest word.
  // +200 would need 32768, one more than a word can hold, so there is no such case. The readings
  // can be compared exactly because the factor 2^-14 is a power of two.
  const struct Case {
    float load;
    unsigned short word;
    float reading;
  } cases[] = {
      {100.0f, 0x4000, 100.0f},   {-100.0f, 0xC000, -100.0f},
      {-200.0f, 0x8000, -200.0f}, {100.0f / 16384.0f, 0x0001, 100.0f * 0.00006103515625f},
      {0.0f, 0x0000, 0.0f},
  };
  for (const Case& c : cases) {
    load(c.load, 0, 0, 0, 0, 0);
    ASSERT_EQ(c.word, card_.sensor().read(0x90)) << c.load;
    float out = 12345.0f;
    EXPECT_EQ(1, jr3.value(0, out));
    EXPECT_EQ(c.reading, out) << "word " << c.word;
  }
}

TEST_F(Jr3IsaTest, ValueReadsOneWordOfBlockZeroAndRejectsChannelsOutsideZeroToFive) {
  KaForceSensorJr3ISA jr3;
  load(10, 20, 40, 1, 2, 3);
  bus_.traceOn();
  float out = 0.0f;
  EXPECT_EQ(1, jr3.value(5, out));
  // One address only, 0x90 + 5: a single channel must not cost a reading of all six.
  EXPECT_EQ(std::vector<unsigned short>{0x95}, addressesOf(bus_.trace()));
  EXPECT_NEAR(3.0f, out, 20.0f / 16384);

  bus_.clearTrace();
  // A bad channel is turned down before any port access and leaves the output as it was.
  for (int channel : {6, -1, 1000}) {
    out = 7.5f;
    EXPECT_EQ(0, jr3.value(channel, out)) << channel;
    EXPECT_EQ(7.5f, out) << channel;
  }
  EXPECT_TRUE(bus_.trace().empty()) << kaSimTraceText(bus_.trace());
}

TEST_F(Jr3IsaTest, GetForcesReadsTheSixWordsOfTheFilterBlock) {
  KaForceSensorJr3ISA jr3;
  // Blocks lie 8 words apart, so filter n starts at 0x90 + 8 * n; for filter 6 that is 0x90 + 48 =
  // 0xC0.
  const struct Case {
    int filter;
    unsigned short first;
  } cases[] = {{0, 0x90}, {1, 0x98}, {2, 0xA0}, {6, 0xC0}};
  bus_.traceOn();
  for (const Case& c : cases) {
    bus_.clearTrace();
    jr3.getForces(c.filter);
    EXPECT_EQ(range(c.first, 6), addressesOf(bus_.trace())) << "filter " << c.filter;
  }
}

TEST_F(Jr3IsaTest, ValuesAreFilterZeroInTheWristOrder) {
  KaForceSensorJr3ISA jr3;
  load(12.5f, -30.0f, 150.0f, 1.2f, -0.7f, 3.3f);
  bus_.traceOn();
  float v[6];
  EXPECT_EQ(1, jr3.values(v));
  EXPECT_EQ(range(0x90, 6), addressesOf(bus_.trace()));
  const float expected[6] = {12.5f, -30.0f, 150.0f, 1.2f, -0.7f, 3.3f};
  // The tolerance is half a step of each channel's scale, for Fz 400 / 16384 / 2, about 0.012, and
  // 1% more for float rounding.
  const float fullScales[6] = {200, 200, 400, 20, 20, 20};  // the simulated sensor's
  for (int i = 0; i < 6; i++) EXPECT_NEAR(expected[i], v[i], fullScales[i] / 16384 / 2 * 1.01f) << i;
}

TEST_F(Jr3IsaTest, DerivativeSelectsTheBlockThenReadsTheDerivativeWords) {
  KaForceSensorJr3ISA jr3;
  bus_.traceOn();
  jr3.getDerivativeForces(1);
  std::vector<KaSimAccess> t = bus_.trace();
  // Stops the test before t[0] and t[1] are used on a trace that is too short.
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(out16(kAddressPort, 0xE2), t[0]);
  EXPECT_EQ(out16(kDataPort, 0x98), t[1]);
  std::vector<unsigned short> reads = addressesOf(t);
  // Drops the 0xE2 of the block selection, leaving only the addresses of the words that were read.
  reads.erase(reads.begin());
  EXPECT_EQ(range(0xC8, 6), reads);
  EXPECT_EQ(0x98, card_.sensor().read(0xE2));
}

// The sensor differentiates the selected block over the rate-divisor period.
TEST_F(Jr3IsaTest, DerivativeOfBlockZeroFollowsALoadRamp) {
  KaForceSensorJr3ISA jr3;
  jr3.setRateDivisor(2);
  EXPECT_EQ(2, jr3.getRateDivisor());
  // Called for its side effect: it selects block 0 before the ramp starts, so the ramp is
  // differentiated on that block. The result is not used.
  jr3.getDerivativeForces(0);
  // Each load() is one sample. Over a period of two samples, a rise of 10 per sample gives 20 on
  // Fx, and likewise -2 on Fz and 1 on Mz.
  for (int k = 0; k <= 4; k++) load(10.0f * k, 0, -1.0f * k, 0, 0, 0.5f * k);
  KaJr3Reading d = jr3.getDerivativeForces(0);
  EXPECT_NEAR(20.0f, d[0], 2 * 200.0f / 16384);
  EXPECT_NEAR(0.0f, d[1], 200.0f / 16384);
  EXPECT_NEAR(-2.0f, d[2], 2 * 400.0f / 16384);
  EXPECT_NEAR(1.0f, d[5], 2 * 20.0f / 16384);
}

// The sensor does the zeroing itself on the command 0x0800 written to 0xE7. The offsets in bias_
// must stay 0, or the load would be subtracted twice.
TEST_F(Jr3IsaTest, ZeroCommandMakesThePresentLoadReadAsZeroAndLeavesBiasAlone) {
  ExposedJr3ISA jr3;
  load(50, -20, 100, 2, 3, -4);
  bus_.traceOn();
  EXPECT_EQ(1, jr3.zero());
  EXPECT_EQ((std::vector<KaSimAccess>{out16(kAddressPort, 0xE7), out16(kDataPort, 0x0800)}), bus_.trace());
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, jr3.bias()[i]);

  float v[6];
  jr3.values(v);
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, v[i]) << i;
  load(60, -20, 100, 2, 3, -4);
  jr3.values(v);
  // 60 less the 50 present at the zeroing.
  EXPECT_NEAR(10.0f, v[0], 200.0f / 16384);
}

TEST_F(Jr3IsaTest, StatusWordsComeFromTheSensorUnchanged) {
  KaForceSensorJr3ISA jr3;
  EXPECT_EQ(0, jr3.getErrorCount());
  EXPECT_EQ(0, jr3.getSaturationWarning());
  load(0, 0, 1000, 0, 0, 0);  // 2.5 times the Fz full scale
  card_.sensor().signalError(0x0104);
  EXPECT_EQ(1, jr3.getErrorCount());
  EXPECT_EQ(0x0104, jr3.getErrorMessages());
  // Bit 2 stands for channel 2, Fz, the one channel loaded beyond its range.
  EXPECT_EQ(0x0004, jr3.getSaturationWarning());
  float fz = 0.0f;
  jr3.value(2, fz);
  // The word stops at 32767 instead of wrapping round, so the reading is 400 * 32767 / 16384,
  // about 799.98, and not the 1000 applied.
  EXPECT_NEAR(400.0f * 32767 / 16384, fz, 0.1f);
}

// A filtered block lags a step of the load and settles on it.
TEST_F(Jr3IsaTest, FilteredBlocksLagAStepAndSettle) {
  KaForceSensorJr3ISA jr3;
  // A single sample of the step, applied after construction has zeroed the sensor: the raw block
  // shows it in full, filter 1 less than half of it, and filter 2 less still.
  load(100, 0, 0, 0, 0, 0);
  KaJr3Reading raw = jr3.getForces(0), f1 = jr3.getForces(1), f2 = jr3.getForces(2);
  EXPECT_NEAR(100.0f, raw[0], 0.01f);
  EXPECT_LT(f1[0], 50.0f);
  EXPECT_LT(f2[0], f1[0]);
  for (int k = 0; k < 200; k++) load(100, 0, 0, 0, 0, 0);
  EXPECT_NEAR(100.0f, jr3.getForces(1)[0], 0.05f);
  EXPECT_NEAR(100.0f, jr3.getForces(2)[0], 0.05f);
}

// ---- the defaults every force sensor inherits ----

// A sensor whose reading fails and writes nothing.
// The sensor rounds its words only when they are read: a sensor read after
// every sample and one read only at the end (through loads that sweep past
// the full scale, a zeroing, a change of the derivative's block and a word
// written by hand) show the same 256 words, and a written word reads back
// until the next sample.
TEST(SimJr3Sensor, WordsReadOnlyAtTheEndEqualThoseReadAfterEverySample) {
  KaSimJr3Sensor watched, unwatched;
  for (int k = 0; k < 300; k++) {
    float load[6];
    // Peaks of 600 on the forces and 60 on the moments go past the default full scales (200, 200,
    // 400 and 20), and three of them past twice the scale on some channels, where words saturate.
    for (int i = 0; i < 6; i++) load[i] = (float)(600.0 * sin(0.05 * k + i) * (i < 3 ? 1.0 : 0.1));
    watched.setLoad(load);
    unwatched.setLoad(load);
    if (k == 100) {
      watched.write(0xE7, 0x0800);
      unwatched.write(0xE7, 0x0800);
    }
    if (k == 150) {
      watched.write(0xE2, 0xA0);
      unwatched.write(0xE2, 0xA0);
    }
    // Done after the last setLoad(), as a later sample would replace the written word before the
    // comparison.
    if (k == 299) {
      watched.write(0x91, 1234);
      unwatched.write(0x91, 1234);
    }
    // Reads all the words of one sensor after each sample. The last sample is left out, so the
    // word written by hand is first read in the comparison below.
    for (int a = 0; a < KaSimJr3Sensor::KA_SIM_JR3_WORDS && k < 299; a++) (void)watched.read(a);
  }
  for (int a = 0; a < KaSimJr3Sensor::KA_SIM_JR3_WORDS; a++)
    ASSERT_EQ(watched.read(a), unwatched.read(a)) << "word 0x" << std::hex << a;
  EXPECT_EQ(1234, unwatched.read(0x91));
  const float rest[6] = {0, 0, 0, 0, 0, 0};
  unwatched.setLoad(rest);
  // The next sample takes the word back from the value written by hand.
  EXPECT_NE(1234, unwatched.read(0x91));
}

// Overrides only what it must, so that zero() and value() run as inherited. bias() gives write
// access, which lets a test put stale offsets in place.
class FailingSensor : public KaForceSensorIntf {
public:
  FailingSensor() : KaForceSensorIntf(6, 16) {}
  int values(float*) override { return 0; }
  float forceMax() override { return 1.0f; }
  float torqueMax() override { return 1.0f; }
  float* bias() { return bias_; }
};

TEST(ForceSensorIntf, DefaultsClearTheOffsetsAndOfferNoSingleChannel) {
  FailingSensor s;
  EXPECT_EQ(1, s.flag());
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, s.bias()[i]);
  for (int i = 0; i < 6; i++) s.bias()[i] = 3.0f;
  // zero() reports the failed reading, but the old offsets of 3 are cleared all the same and do
  // not survive a failure.
  EXPECT_EQ(0, s.zero());
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, s.bias()[i]) << i;
  float out = 8.0f;
  EXPECT_EQ(0, s.value(2, out));
  // The inherited value() sets the output to 0 when it refuses, whereas the JR3 sensors leave it
  // alone for a bad channel.
  EXPECT_EQ(0.0f, out);
}

// ---- the PCI card ----

// Records every word access the driver makes on its way to a simulated card.
class RecordingCard : public KaJr3PciCard {
public:
  struct Access {
    bool write;
    int input, address;
    unsigned short data;
  };
  explicit RecordingCard(KaJr3PciCard* card) : card_(card) {}
  int inputCount() override { return card_->inputCount(); }
  unsigned short readWord(int input, int address) override {
    unsigned short v = card_->readWord(input, address);
    log.push_back({false, input, address, v});
    return v;
  }
  void writeWord(int input, int address, unsigned short data) override {
    log.push_back({true, input, address, data});
    card_->writeWord(input, address, data);
  }
  std::vector<Access> log;

private:
  KaJr3PciCard* card_;
};

class Jr3PciTest : public ::testing::Test {
protected:
  void TearDown() override { kaSetJr3PciCard(&kaSimJr3PciCard()); }
  void use(KaJr3PciCard* card) { kaSetJr3PciCard(card); }
};

// Uses the card that is in place without calling use(), so it depends on the other tests putting
// the shared card back.
TEST_F(Jr3PciTest, SimulatedProgramsUseTheSimulatedCard) {
  EXPECT_EQ(static_cast<KaJr3PciCard*>(&kaSimJr3PciCard()), kaJr3PciCard());
  EXPECT_EQ(2, kaJr3PciCard()->inputCount());
}

TEST_F(Jr3PciTest, EachChannelReadsItsOwnInputInNewtonsAndNewtonMetres) {
  KaSimJr3PciCard card;
  use(&card);
  KaForceSensorJr3PCI force(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0);
  KaForceSensorJr3PCI accel(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_1);
  ASSERT_EQ(1, force.flag());
  ASSERT_EQ(1, accel.flag());

  // Both inputs carry loads at once, with different values and full scales, so a mixed-up input or
  // scale shows on either sensor.
  const float wrench[6] = {-45.0f, 12.25f, 310.0f, -5.5f, 0.01f, 19.0f};
  const float accelerations[6] = {1.5f, -9.81f, 3.0f, 20.0f, -40.0f, 100.0f};
  card.input(0).setLoad(wrench);
  card.input(1).setLoad(accelerations);
  const float fsForce[6] = {200, 200, 400, 20, 20, 20};
  const float fsAccel[6] = {50, 50, 50, 500, 500, 500};
  float f[6], a[6];
  EXPECT_EQ(1, force.values(f));
  EXPECT_EQ(1, accel.values(a));
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(wrench[i], f[i], fsForce[i] / 16384 / 2 * 1.01f) << i;
    EXPECT_NEAR(accelerations[i], a[i], fsAccel[i] / 16384 / 2 * 1.01f) << i;
  }
}

TEST_F(Jr3PciTest, ConstructionZeroesAndReadsFullScalesOfTheSelectedInputOnly) {
  KaSimJr3PciCard sim;
  RecordingCard card(&sim);
  use(&card);
  KaForceSensorJr3PCI jr3(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_1);
  // One write for the zero command and six reads for the full scales. The PCI card takes the
  // address with each access, so no separate address writes appear as they do on the ISA card.
  ASSERT_EQ(7u, card.log.size());
  EXPECT_TRUE(card.log[0].write);
  EXPECT_EQ(0xE7, card.log[0].address);
  EXPECT_EQ(0x0800, card.log[0].data);
  for (int i = 0; i < 6; i++) {
    EXPECT_FALSE(card.log[1 + i].write);
    EXPECT_EQ(0x80 + i, card.log[1 + i].address);
  }
  for (const RecordingCard::Access& a : card.log) EXPECT_EQ(1, a.input);
}

TEST_F(Jr3PciTest, FlagIsNotOneWithoutTheCardTheInputOrASensorOnIt) {
  KaSimJr3PciCard noCard(0), oneInput(1), silent;
  // Full scales of 0 are how an input with no sensor attached looks to the driver.
  const short none[6] = {0, 0, 0, 0, 0, 0};
  silent.input(0).setFullScales(none);
  const struct Case {
    const char* what;
    KaJr3PciCard* card;
    KaForceSensorJr3PCI::Channel channel;
  } cases[] = {
      {"no card", &noCard, KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0},
      {"one-input card", &oneInput, KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_1},
      {"no sensor on the input", &silent, KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0},
  };
  for (const Case& c : cases) {
    use(c.card);
    KaForceSensorJr3PCI jr3(c.channel);
    // Only the value 1 means usable, so the test does not ask which other value a failure gives.
    EXPECT_NE(1, jr3.flag()) << c.what;
  }
  // The card that failed for channel 1 works for channel 0: a missing second input does not spoil
  // the first.
  use(&oneInput);
  KaForceSensorJr3PCI first(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0);
  EXPECT_EQ(1, first.flag());
}

TEST_F(Jr3PciTest, RateDivisorAndZeroReachTheSelectedInput) {
  KaSimJr3PciCard card;
  use(&card);
  KaForceSensorJr3PCI jr3(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0);
  jr3.setRateDivisor(9);
  EXPECT_EQ(9, card.input(0).read(0xE3));
  EXPECT_EQ(1, card.input(1).read(0xE3));
  const float l[6] = {30, 0, 0, 0, 0, 0};
  card.input(0).setLoad(l);
  EXPECT_EQ(1, jr3.zero());
  // Starts at 1 so that the 0 checked below must have been written by value().
  float out = 1.0f;
  jr3.value(0, out);
  EXPECT_EQ(0.0f, out);
}

}  // namespace
