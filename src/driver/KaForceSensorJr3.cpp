/*
 * Holds the register map and scaling shared by the JR3 sensors, while derived classes supply the
 * word access through readJr3() and writeJr3(). A derived constructor calls initialize() once its
 * card is reachable; the constructor here can't, because the derived part doesn't exist yet. Until
 * getFullScales() has run, the scales are 0 and so is every scaled reading.
 */
#include "driver/KaForceSensorJr3.h"

namespace {
const int kFullScales = 0x80;
const int kFilter0 = 0x90;
const int kFilterStride = 8;
const int kDerivative = 0xC8;
const int kDerivativeSource = 0xE2;
const int kRateDivisor = 0xE3;
const int kCommand = 0xE7;
const int kErrorCount = 0xEE;
const int kWarnings = 0xF0;
const int kErrors = 0xF1;
const int kZeroCommand = 0x0800;
const float kWordScale = 0.00006103515625f;  // 2^-14: a word of 2^14 is the full scale
}  // namespace

KaForceSensorJr3::KaForceSensorJr3() : KaForceSensorIntf(6, 16) {
  for (int i = 0; i < 8; i++) fullScale_[i] = 0.0f;
}

KaForceSensorJr3::~KaForceSensorJr3() {}

float KaForceSensorJr3::scaled(unsigned short word, int channel) const {
  // The word is signed: with a full scale of 200, 8192 gives 0.5 * 200 = 100 and 0xC000 gives
  // -200.
  return (float)(short)word * kWordScale * fullScale_[channel];
}

int KaForceSensorJr3::values(float* v) {
  KaJr3Reading r = getForces(0);
  for (int i = 0; i < 6; i++) v[i] = r[i];
  return 1;
}

int KaForceSensorJr3::zero() {
  writeJr3(kCommand, kZeroCommand);
  return 1;
}

int KaForceSensorJr3::value(int channel, float& out) {
  // The unsigned cast makes a negative channel fail the same test; out is then left unset.
  if ((unsigned int)channel > 5) return 0;
  out = scaled(readJr3(kFilter0 + channel), channel);
  return 1;
}

float KaForceSensorJr3::forceMax() { return -1.0f; }

float KaForceSensorJr3::torqueMax() { return -1.0f; }

KaJr3Reading KaForceSensorJr3::getForces(int filter) {
  KaJr3Reading r = {};
  // Each filter has its own block of eight words, so filter 2 starts at 0x90 + 16 = 0xA0.
  int block = kFilter0 + kFilterStride * filter;
  for (int i = 0; i < 6; i++) r[i] = scaled(readJr3(block + i), i);
  return r;
}

KaJr3Reading KaForceSensorJr3::getDerivativeForces(int filter) {
  KaJr3Reading r = {};
  // The source has to be selected before the derivative words are read, and the selection stays in
  // the card afterwards.
  writeJr3(kDerivativeSource, kFilter0 + kFilterStride * filter);
  for (int i = 0; i < 6; i++) r[i] = scaled(readJr3(kDerivative + i), i);
  return r;
}

unsigned short KaForceSensorJr3::getRateDivisor() { return readJr3(kRateDivisor); }

void KaForceSensorJr3::setRateDivisor(unsigned int divisor) { writeJr3(kRateDivisor, (int)divisor); }

unsigned short KaForceSensorJr3::getErrorCount() { return readJr3(kErrorCount); }

unsigned short KaForceSensorJr3::getSaturationWarning() { return readJr3(kWarnings); }

unsigned short KaForceSensorJr3::getErrorMessages() { return readJr3(kErrors); }

void KaForceSensorJr3::initialize() {
  zero();
  getFullScales();
}

void KaForceSensorJr3::getFullScales() {
  for (int i = 0; i < 6; i++) fullScale_[i] = (float)(short)readJr3(kFullScales + i);
}
