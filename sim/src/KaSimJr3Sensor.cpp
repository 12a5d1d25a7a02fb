#include "sim/KaSimJr3Sensor.h"

#include <math.h>

#include "sim/KaSimHotPath.h"

namespace {
const int kFullScales = 0x80;
const int kFilter0 = 0x90;
const int kFilterStride = 8;
const int kFilters = 7;
const int kDerivative = 0xC8;
const int kDerivativeSource = 0xE2;
const int kRateDivisor = 0xE3;
const int kCommand = 0xE7;
const int kErrorCount = 0xEE;
const int kWarnings = 0xF0;
const int kErrors = 0xF1;
const unsigned short kZeroCommand = 0x0800;
// Gain per sample of each filter block: 4^-n.
const double kFilterGain[7] = {1.0, 1.0 / 4, 1.0 / 16, 1.0 / 64, 1.0 / 256, 1.0 / 1024, 1.0 / 4096};

// The count nearest to x (halves up) within [lo, hi], without branches:
// this runs for every word of every sample (in the functions built for
// processors with AVX2, floor() is one instruction).
inline double nearest(double x, double lo, double hi) {
  const double r = __builtin_floor(x + 0.5);
  return r < lo ? lo : (r > hi ? hi : r);
}

// The nearest count as a 16-bit word; saturated when it is beyond one.
int clampWord(double counts, bool* saturated) {
  const double r = counts + 0.5;
  *saturated = r >= 32768.0 || r < -32768.0;
  return (int)nearest(counts, -32768.0, 32767.0);
}
}  // namespace

KaSimJr3Sensor::KaSimJr3Sensor()
    : mem_(),
      load_(),
      offset_(),
      filter_(),
      snapshot_(),
      sinceDerivative_(0),
      saturated_(false),
      silent_(false) {
  static const short defaults[6] = {200, 200, 400, 20, 20, 20};
  for (int i = 0; i < 6; i++) mem_[kFullScales + i] = (unsigned short)defaults[i];
  mem_[kDerivativeSource] = kFilter0;
  mem_[kRateDivisor] = 1;
  publish();
}

void KaSimJr3Sensor::setFullScales(const short fullScales[6]) {
  for (int i = 0; i < 6; i++) mem_[kFullScales + i] = (unsigned short)fullScales[i];
}

void KaSimJr3Sensor::setLoad(const float load[6]) {
  for (int i = 0; i < 6; i++) load_[i] = load[i];
  sample();
}

void KaSimJr3Sensor::signalError(unsigned short bits) {
  mem_[kErrors] |= bits;
  mem_[kErrorCount]++;
}

inline int KaSimJr3Sensor::present(int axis) const {
  const short fullScale = (short)mem_[kFullScales + axis];
  return fullScale == 0 ? 0 : (int)nearest((double)load_[axis] / fullScale * 16384.0, -1e9, 1e9);
}

KA_SIM_HOT void KaSimJr3Sensor::sample() {
  double x[6];
  for (int i = 0; i < 6; i++) {
    // Past the end of the word range whatever the zero, when saturated.
    x[i] = saturated_ ? (load_[i] >= 0.0f ? 40000.0 : -40000.0) : present(i) - offset_[i];
    filter_[0][i] = x[i];
  }
  for (int n = 1; n < kFilters; n++)
    for (int i = 0; i < 6; i++) filter_[n][i] += (x[i] - filter_[n][i]) * kFilterGain[n];
  stale_ = true;

  int divisor = mem_[kRateDivisor] ? mem_[kRateDivisor] : 1;
  if (++sinceDerivative_ >= divisor) {
    sinceDerivative_ = 0;
    int source = mem_[kDerivativeSource];
    bool valid = source >= kFilter0 && source < kFilter0 + kFilters * kFilterStride &&
                 (source - kFilter0) % kFilterStride == 0;
    const double* filter = filter_[valid ? (source - kFilter0) / kFilterStride : 0];
    for (int i = 0; i < 6; i++) {
      // The word the block publishes, and its change.
      const int now = valid ? (int)nearest(filter[i], -32768.0, 32767.0) : 0;
      int change = now - snapshot_[i];
      change = change < -32768 ? -32768 : (change > 32767 ? 32767 : change);
      mem_[kDerivative + i] = (unsigned short)change;
      snapshot_[i] = now;
    }
  }
}

KA_SIM_HOT void KaSimJr3Sensor::publish() const {
  stale_ = false;
  unsigned short warnings = 0;
  for (int n = 0; n < kFilters; n++)
    for (int i = 0; i < 6; i++) {
      bool saturated;
      mem_[kFilter0 + kFilterStride * n + i] = (unsigned short)clampWord(filter_[n][i], &saturated);
      if (n == 0 && saturated) warnings |= (unsigned short)(1 << i);
    }
  mem_[kWarnings] = warnings;
}

unsigned short KaSimJr3Sensor::read(int address) const {
  if (address < 0 || address >= KA_SIM_JR3_WORDS || silent_) return 0;
  if (stale_) publish();
  return mem_[address];
}

void KaSimJr3Sensor::write(int address, unsigned short value) {
  if (address < 0 || address >= KA_SIM_JR3_WORDS || silent_) return;
  if (stale_) publish();
  mem_[address] = value;
  if (address != kCommand) return;
  if (value == kZeroCommand) {
    // What the sensor feels now becomes its zero; the filters keep their
    // history relative to the new zero.
    for (int i = 0; i < 6; i++) {
      int shift = present(i) - offset_[i];
      offset_[i] += shift;
      for (int n = 0; n < kFilters; n++) filter_[n][i] -= shift;
      snapshot_[i] -= shift;
    }
    publish();
  }
  mem_[kCommand] = 0;
}
