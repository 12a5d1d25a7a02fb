#include "driver/KaForceSensorJr3.h"

namespace {
const int FULL_SCALES = 0x80;
const int FILTER_0 = 0x90;
const int FILTER_STRIDE = 8;
const int DERIVATIVE = 0xC8;
const int DERIVATIVE_SOURCE = 0xE2;
const int RATE_DIVISOR = 0xE3;
const int COMMAND = 0xE7;
const int ERROR_COUNT = 0xEE;
const int WARNINGS = 0xF0;
const int ERRORS = 0xF1;
const int ZERO_COMMAND = 0x0800;
const float WORD_SCALE = 0.00006103515625f;  // 2^-14: a word of 2^14 is the full scale
}  // namespace

KaForceSensorJr3::KaForceSensorJr3() : KaForceSensorIntf(6, 16) {
  for (int i = 0; i < 8; i++) fullScale_[i] = 0.0f;
}

KaForceSensorJr3::~KaForceSensorJr3() {}

float KaForceSensorJr3::scaled(unsigned short word, int channel) const {
  return (float)(short)word * WORD_SCALE * fullScale_[channel];
}

int KaForceSensorJr3::values(float* v) {
  KaJr3Reading r = getForces(0);
  for (int i = 0; i < 6; i++) v[i] = r[i];
  return 1;
}

int KaForceSensorJr3::zero() {
  writeJr3(COMMAND, ZERO_COMMAND);
  return 1;
}

int KaForceSensorJr3::value(int channel, float& out) {
  if ((unsigned int)channel > 5) return 0;
  out = scaled(readJr3(FILTER_0 + channel), channel);
  return 1;
}

float KaForceSensorJr3::forceMax() { return -1.0f; }

float KaForceSensorJr3::torqueMax() { return -1.0f; }

KaJr3Reading KaForceSensorJr3::getForces(int filter) {
  KaJr3Reading r = {};
  int block = FILTER_0 + FILTER_STRIDE * filter;
  for (int i = 0; i < 6; i++) r[i] = scaled(readJr3(block + i), i);
  return r;
}

KaJr3Reading KaForceSensorJr3::getDerivativeForces(int filter) {
  KaJr3Reading r = {};
  writeJr3(DERIVATIVE_SOURCE, FILTER_0 + FILTER_STRIDE * filter);
  for (int i = 0; i < 6; i++) r[i] = scaled(readJr3(DERIVATIVE + i), i);
  return r;
}

unsigned short KaForceSensorJr3::getRateDivisor() { return readJr3(RATE_DIVISOR); }

void KaForceSensorJr3::setRateDivisor(unsigned int divisor) { writeJr3(RATE_DIVISOR, (int)divisor); }

unsigned short KaForceSensorJr3::getErrorCount() { return readJr3(ERROR_COUNT); }

unsigned short KaForceSensorJr3::getSaturationWarning() { return readJr3(WARNINGS); }

unsigned short KaForceSensorJr3::getErrorMessages() { return readJr3(ERRORS); }

void KaForceSensorJr3::initialize() {
  zero();
  getFullScales();
}

void KaForceSensorJr3::getFullScales() {
  for (int i = 0; i < 6; i++) fullScale_[i] = (float)(short)readJr3(FULL_SCALES + i);
}
