#include "sim/KaSimJr3Sensor.h"

#include <math.h>

namespace {
const int FULL_SCALES = 0x80;
const int FILTER_0 = 0x90;
const int FILTER_STRIDE = 8;
const int FILTERS = 7;
const int DERIVATIVE = 0xC8;
const int DERIVATIVE_SOURCE = 0xE2;
const int RATE_DIVISOR = 0xE3;
const int COMMAND = 0xE7;
const int ERROR_COUNT = 0xEE;
const int WARNINGS = 0xF0;
const int ERRORS = 0xF1;
const unsigned short ZERO_COMMAND = 0x0800;
// Gain per sample of each filter block: 4^-n.
const double FILTER_GAIN[7] = {1.0, 1.0 / 4, 1.0 / 16, 1.0 / 64, 1.0 / 256, 1.0 / 1024, 1.0 / 4096};

// Rounded to the nearest count (halves up) and limited to a 16-bit word;
// floor() taken by hand, as this runs 84 times a simulated tick.
int clampWord(double counts, bool* saturated) {
  const double r = counts + 0.5;
  *saturated = r >= 32768.0 || r < -32768.0;
  if (r >= 32768.0) return 32767;
  if (r < -32768.0) return -32768;
  int t = (int)r;
  if (t > r) t--;
  return t;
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
  for (int i = 0; i < 6; i++) mem_[FULL_SCALES + i] = (unsigned short)defaults[i];
  mem_[DERIVATIVE_SOURCE] = FILTER_0;
  mem_[RATE_DIVISOR] = 1;
  publish();
}

void KaSimJr3Sensor::setFullScales(const short fullScales[6]) {
  for (int i = 0; i < 6; i++) mem_[FULL_SCALES + i] = (unsigned short)fullScales[i];
}

void KaSimJr3Sensor::setLoad(const float load[6]) {
  for (int i = 0; i < 6; i++) load_[i] = load[i];
  sample();
}

void KaSimJr3Sensor::signalError(unsigned short bits) {
  mem_[ERRORS] |= bits;
  mem_[ERROR_COUNT]++;
}

int KaSimJr3Sensor::present(int axis) const {
  short fullScale = (short)mem_[FULL_SCALES + axis];
  if (fullScale == 0) return 0;
  double counts = floor((double)load_[axis] / fullScale * 16384.0 + 0.5);
  if (counts > 1e9) return 1000000000;
  if (counts < -1e9) return -1000000000;
  return (int)counts;
}

void KaSimJr3Sensor::sample() {
  for (int i = 0; i < 6; i++) {
    // Past the end of the word range whatever the zero, when saturated.
    double x = saturated_ ? (load_[i] >= 0.0f ? 40000.0 : -40000.0) : present(i) - offset_[i];
    filter_[0][i] = x;
    for (int n = 1; n < FILTERS; n++) filter_[n][i] += (x - filter_[n][i]) * FILTER_GAIN[n];
  }
  publish();

  int divisor = mem_[RATE_DIVISOR] ? mem_[RATE_DIVISOR] : 1;
  if (++sinceDerivative_ >= divisor) {
    sinceDerivative_ = 0;
    int source = mem_[DERIVATIVE_SOURCE];
    bool valid = source >= FILTER_0 && source < FILTER_0 + FILTERS * FILTER_STRIDE &&
                 (source - FILTER_0) % FILTER_STRIDE == 0;
    for (int i = 0; i < 6; i++) {
      int now = valid ? (short)mem_[source + i] : 0;
      bool saturated;
      mem_[DERIVATIVE + i] = (unsigned short)clampWord(now - snapshot_[i], &saturated);
      snapshot_[i] = now;
    }
  }
}

void KaSimJr3Sensor::publish() {
  unsigned short warnings = 0;
  for (int n = 0; n < FILTERS; n++)
    for (int i = 0; i < 6; i++) {
      bool saturated;
      mem_[FILTER_0 + FILTER_STRIDE * n + i] = (unsigned short)clampWord(filter_[n][i], &saturated);
      if (n == 0 && saturated) warnings |= (unsigned short)(1 << i);
    }
  mem_[WARNINGS] = warnings;
}

unsigned short KaSimJr3Sensor::read(int address) const {
  if (address < 0 || address >= KA_SIM_JR3_WORDS || silent_) return 0;
  return mem_[address];
}

void KaSimJr3Sensor::write(int address, unsigned short value) {
  if (address < 0 || address >= KA_SIM_JR3_WORDS || silent_) return;
  mem_[address] = value;
  if (address != COMMAND) return;
  if (value == ZERO_COMMAND) {
    // What the sensor feels now becomes its zero; the filters keep their
    // history relative to the new zero.
    for (int i = 0; i < 6; i++) {
      int shift = present(i) - offset_[i];
      offset_[i] += shift;
      for (int n = 0; n < FILTERS; n++) filter_[n][i] -= shift;
      snapshot_[i] -= shift;
    }
    publish();
  }
  mem_[COMMAND] = 0;
}
