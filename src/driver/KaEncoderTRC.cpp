#include "driver/KaEncoderTRC.h"

#include "platform/KaPortIO.h"

namespace {
const int CHANNELS = 6;
const int BITS = 16;
const unsigned long TRC_BASE = 0x200;
const unsigned long TRC_PORTS = 64;
const unsigned long COUNTER_PORT = 0x210;
const unsigned long PRESET_PORT = 0x220;
const double TWO_PI = 6.283185307179586;
const int COUNTS_PER_REV[CHANNELS] = {1000, 800, 1000, 1000, 1000, 1000};
const int COUNT_OFFSET[CHANNELS] = {32768, 54240, 46190, 24745, 32768, 32768};
}  // namespace

KaEncoderTRC::KaEncoderTRC()
    : KaEncoderIntf(CHANNELS, BITS), encoderCountPerRev_(new int[CHANNELS]), countOffset_(new int[CHANNELS]) {
  for (int i = 0; i < CHANNELS; i++) {
    encoderCountPerRev_[i] = COUNTS_PER_REV[i];
    countOffset_[i] = COUNT_OFFSET[i];
  }
  if (kaIoPrivilege() != 1) return;
  if (kaMapDeviceIo(TRC_PORTS, TRC_BASE) == KA_MAP_DEVICE_FAILED) return;
  flag_ = 1;
  for (int ch = 0; ch < CHANNELS; ch++) {
    int raw = kaIn16(COUNTER_PORT + 2 * ch) & bitMask_;
    if (swCounterPreset(ch, raw) != raw) flag_ = 0;
  }
}

KaEncoderTRC::~KaEncoderTRC() {
  delete[] encoderCountPerRev_;
  delete[] countOffset_;
}

int KaEncoderTRC::zero() { return valuesPreset(countOffset_); }

int KaEncoderTRC::valuesPreset(const int* counts) {
  for (int ch = 0; ch < channelCount(); ch++) {
    int low = swCounterPreset(ch, counts[ch]);
    int masked = low & bitMask_;
    kaOut16(PRESET_PORT + 2 * ch, (unsigned short)masked);
    if (masked != low) return 0;
  }
  return 1;
}

float KaEncoderTRC::channelValue(int channel) {
  assert(channel>=0 && channel < channelCount());
  unsigned raw = kaIn16(COUNTER_PORT + 2 * channel) & (unsigned)bitMask_;
  return BitsToRad(channel, swCounterMerge(channel, raw) - countOffset_[channel]);
}

float KaEncoderTRC::BitsToRad(int channel, int bits) {
  assert(channel>=0 && channel < channelCount());
  return (float)(bits * TWO_PI / encoderCountPerRev_[channel]);
}

int KaEncoderTRC::RadToBits(int channel, float rad) {
  assert(channel>=0 && channel < channelCount());
  return (int)(rad / TWO_PI * encoderCountPerRev_[channel]);
}
