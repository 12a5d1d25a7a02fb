/*
 * Simulates an I/O card on a port bus: joint counters with presets, an analog converter behind an
 * input selector, and a bank of 12-bit DACs. The program under test comes in through the port
 * reads and writes, while the simulation moves the counters, sets input voltages and reads back
 * the DACs through the plain setters and getters; both sides work on the same register fields. A
 * conversion runs in a fixed order: converter out of reset, input selected, start port read, then
 * status reads that count the busy time down until the result appears.
 */
#include "sim/KaSimTRCCard.h"

#include <math.h>

namespace {
const unsigned short kStatus = 0x20C;
const unsigned short kCounter = 0x210;  // .. 0x21A
const unsigned short kResult = 0x21C;
const unsigned short kStart = 0x21E;
const unsigned short kPreset = 0x220;  // .. 0x22A
const unsigned short kMux = 0x22C;
const unsigned short kDiscreteOut = 0x22E;
const unsigned short kDac = 0x230;  // .. 0x23E

const int kBusy = 0x0040;
const int kConverterReset = 0x4000;  // high = converter running
const int kCalibrationSet = 0x0040;
const int kCalibrated = 0x4000;

const float kFullScaleVolts = 5.0f;  // input giving the top code 255
// Codes run downwards in voltage: code 0 is +10 V and code 0xFFF is -10 V.
const float kDacVoltsPerCode = 20.0f / 4095.0f;

// Matches only the even offsets of a block of word registers. With first 0x210 and count 6, port
// 0x21A matches, while 0x21B (odd) and 0x21C (past the end) do not.
bool inWordRange(unsigned short port, unsigned short first, int count) {
  return port >= first && port < first + 2 * count && ((port - first) & 1) == 0;
}
}  // namespace

KaSimTRCCard::KaSimTRCCard(KaSimBus& bus) : bus_(bus), attached_(0) {
  // The registers get their values before the bus can route an access to this card.
  powerUp();
  attached_ = bus_.attach(this, kBase, kPorts);
}

KaSimTRCCard::~KaSimTRCCard() {
  if (attached_) bus_.detach(this);
}

void KaSimTRCCard::powerUp() {
  for (int j = 0; j < kJoints; j++) counter_[j] = preset_[j] = 0;
  // 0x800 is the code next to 0 V: 10 - 2048 * 20 / 4095 is about -0.002 V.
  for (int c = 0; c < kDacs; c++) dac_[c] = 0x800;
  frozen_ = dacStuck_ = 0;
  for (int i = 0; i < kInputs; i++) input_[i] = 0.0f;
  mux_ = 0;
  discreteOut_ = 0;
  thermostat_ = 0;
  result_ = 0;
  sample_ = 0;
  busyLeft_ = 0;
  converting_ = false;
  conversionReads_ = 0;
  stuck_ = false;
  conversions_ = 0;
}

// Keeps the low 16 bits, so -1 is stored as 0xFFFF. It sets the counter even when the joint is
// frozen; only addJointCounts heeds that flag.
void KaSimTRCCard::setJointCount(int joint, int count) { counter_[joint] = (unsigned short)(count & 0xFFFF); }

void KaSimTRCCard::setCounterFrozen(int joint, bool frozen) {
  if (joint < 0 || joint >= kJoints) return;
  frozen_ = frozen ? (frozen_ | (1u << joint)) : (frozen_ & ~(1u << joint));
}

bool KaSimTRCCard::counterFrozen(int joint) const {
  return joint >= 0 && joint < kJoints && (frozen_ & (1u << joint));
}

// One bit per channel. A stuck channel drops port writes but still takes setDacVolts, so a chosen
// voltage can be held on it.
void KaSimTRCCard::setDacStuck(int channel, bool stuck) {
  if (channel < 0 || channel >= kDacs) return;
  dacStuck_ = stuck ? (dacStuck_ | (1u << channel)) : (dacStuck_ & ~(1u << channel));
}

bool KaSimTRCCard::dacStuck(int channel) const {
  return channel >= 0 && channel < kDacs && (dacStuck_ & (1u << channel));
}

void KaSimTRCCard::setDacVolts(int channel, float volts) {
  if (channel < 0 || channel >= kDacs) return;
  // The inverse of dacVolts, rounded to the nearest code: 5 V gives 5 * 4095 / 20 = 1023.75, so
  // 1024. Voltages beyond +-10 V end at the limits 0 and 0xFFF.
  long code = lround((10.0f - volts) / kDacVoltsPerCode);
  dac_[channel] = (unsigned short)(code < 0 ? 0 : code > 0xFFF ? 0xFFF : code);
}

void KaSimTRCCard::addJointCounts(int joint, int delta) {
  if (counterFrozen(joint)) return;
  // Wraps as a 16-bit counter does: 0xFFFF plus 1 becomes 0, and 0 minus 1 becomes 0xFFFF.
  counter_[joint] = (unsigned short)((counter_[joint] + delta) & 0xFFFF);
}

int KaSimTRCCard::jointCount(int joint) const { return counter_[joint]; }

int KaSimTRCCard::jointPreset(int joint) const { return preset_[joint]; }

int KaSimTRCCard::dacCode(int channel) const { return dac_[channel]; }

float KaSimTRCCard::dacVolts(int channel) const { return 10.0f - dac_[channel] * kDacVoltsPerCode; }

void KaSimTRCCard::setAnalogInput(int channel, float volts) { input_[channel] = volts; }

void KaSimTRCCard::setConversionReads(int statusReads) {
  conversionReads_ = statusReads < 0 ? 0 : statusReads;
}

void KaSimTRCCard::setConverterStuck(bool stuck) { stuck_ = stuck; }

void KaSimTRCCard::setThermostat(int mask) { thermostat_ = mask & 0x3F; }

void KaSimTRCCard::setCalibrated(bool on) {
  discreteOut_ = on ? (discreteOut_ | kCalibrationSet) : (discreteOut_ & ~kCalibrationSet);
}

int KaSimTRCCard::status() const {
  // The six thermostat bits land in bits 8 to 13, clear of the busy bit (6) and the calibrated bit
  // (14).
  int s = thermostat_ << 8;
  if (converting_) s |= kBusy;
  if (discreteOut_ & kCalibrationSet) s |= kCalibrated;
  return s;
}

// The input is sampled here, so a voltage changed during the busy time does not affect this
// result. 2.5 V gives 127.5, rounded to 128; inputs outside 0 to 5 V are limited to 0 or 255.
void KaSimTRCCard::startConversion() {
  if (converterInReset()) return;
  conversions_++;
  float v = input_[mux_];
  long code = lroundf(v / kFullScaleVolts * 255.0f);
  sample_ = code < 0 ? 0 : (code > 255 ? 255 : (int)code);
  converting_ = true;
  busyLeft_ = conversionReads_;
  // With no busy reads configured the conversion ends within the start read itself. A stuck
  // converter stays busy until a reset or power-up.
  if (busyLeft_ == 0 && !stuck_) endConversion();
}

void KaSimTRCCard::endConversion() {
  converting_ = false;
  result_ = sample_;
}

unsigned short KaSimTRCCard::readWord(unsigned short port, bool* readable) {
  *readable = true;
  if (port == kStatus) {
    // The word is taken before the countdown, so the read that ends a conversion still reports
    // busy. With two conversion reads set, two status reads show busy and the third does not.
    unsigned short s = (unsigned short)status();
    if (converting_ && !stuck_ && --busyLeft_ <= 0) endConversion();
    return s;
  }
  if (inWordRange(port, kCounter, kJoints)) return counter_[(port - kCounter) / 2];
  *readable = false;
  return 0xFFFF;
}

unsigned short KaSimTRCCard::in16(unsigned short port) {
  bool readable;
  unsigned short w = readWord(port, &readable);
  if (readable) return w;
  return KaSimDevice::in16(port);
}

unsigned char KaSimTRCCard::in8(unsigned short port) {
  if (port == kResult) return (unsigned char)result_;
  if (port == kStart) {
    // The read is the trigger. It returns the previous result unless the conversion ended at once.
    startConversion();
    return (unsigned char)result_;
  }
  // Byte reads of a word register: the low byte at the even port, the high
  // byte at the odd one.
  bool readable;
  // A byte read of the status register also counts as one status read, so fetching both halves
  // shortens the busy time by two.
  unsigned short w = readWord((unsigned short)(port & ~1u), &readable);
  if (readable) return (unsigned char)((port & 1) ? (w >> 8) : (w & 0xFF));
  return 0xFF;
}

void KaSimTRCCard::out8(unsigned short port, unsigned char value) {
  if (port == kMux) mux_ = value & 0x07;
}

void KaSimTRCCard::out16(unsigned short port, unsigned short value) {
  if (inWordRange(port, kPreset, kJoints)) {
    int j = (port - kPreset) / 2;
    preset_[j] = value;
    // Writing a preset loads the counter at once, even for a frozen joint.
    counter_[j] = value;
  } else if (port == kDiscreteOut) {
    discreteOut_ = value;
    // Holding the converter in reset abandons a running conversion and clears the last result.
    if (converterInReset()) {
      converting_ = false;
      busyLeft_ = 0;
      result_ = 0;
    }
  } else if (inWordRange(port, kDac, kDacs)) {
    if (!dacStuck((port - kDac) / 2)) dac_[(port - kDac) / 2] = value & 0x0FFF;
  } else {
    KaSimDevice::out16(port, value);
  }
}
