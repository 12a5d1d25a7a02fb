/*
 * Extends the card's 16-bit joint counters in software and converts them to radians. The
 * constructor seeds the software counters from the present hardware counts, and valuesPreset()
 * sets both sides together. channelValue() then merges each raw count into its software counter
 * before it takes off the zero-pose offset.
 */
#include "driver/KaEncoderTRC.h"

#include "KaPuma560Transmission.h"
#include "KaTRCCardRegisters.h"
#include "platform/KaPortIO.h"

namespace {
using namespace KaTRCCard;
static_assert(kEncoderChannels == KaPuma560Transmission::kJoints, "one counter per joint");
const double kTwoPi = 6.283185307179586;
// The raw count of each counter at this arm's zero pose (its calibration).
const int kCountOffset[kEncoderChannels] = {32768, 54240, 46190, 24745, 32768, 32768};
}  // namespace

KaEncoderTRC::KaEncoderTRC()
    : KaEncoderIntf(kEncoderChannels, kEncoderBits),
      encoderCountPerRev_(KaPuma560Transmission::kEncoderCountsPerRev,
                          KaPuma560Transmission::kEncoderCountsPerRev + kEncoderChannels),
      countOffset_(kCountOffset, kCountOffset + kEncoderChannels) {
  if (kaIoPrivilege() != 1) return;
  if (kaMapDeviceIo(kPortCount, kBase) == KA_MAP_DEVICE_FAILED) return;
  flag_ = 1;
  for (int ch = 0; ch < kEncoderChannels; ch++) {
    int raw = kaIn16(kCounterPort + 2 * ch) & bitMask_;
    // Seeding from the count just read leaves the hardware counter alone, so the arm's position
    // survives a restart of the program. One channel that doesn't take its seed clears flag_ for
    // the whole object.
    if (swCounterPreset(ch, raw) != raw) flag_ = 0;
  }
}

KaEncoderTRC::~KaEncoderTRC() = default;

int KaEncoderTRC::zero() { return valuesPreset(countOffset_.data()); }

int KaEncoderTRC::valuesPreset(const int* counts) {
  for (int ch = 0; ch < channelCount(); ch++) {
    int low = swCounterPreset(ch, counts[ch]);
    int masked = low & bitMask_;
    kaOut16(kPresetPort + 2 * ch, (unsigned short)masked);
    // The check comes after the write: a failing channel is already loaded, and the channels after
    // it keep their old counts.
    if (masked != low) return 0;
  }
  return 1;
}

float KaEncoderTRC::channelValue(int channel) {
  assert(channel>=0 && channel < channelCount());
  unsigned raw = kaIn16(kCounterPort + 2 * channel) & (unsigned)bitMask_;
  return BitsToRad(channel, swCounterMerge(channel, raw) - countOffset_[channel]);
}

float KaEncoderTRC::BitsToRad(int channel, int bits) {
  assert(channel>=0 && channel < channelCount());
  // A quarter of the channel's counts per revolution gives pi / 2, an angle at the encoder before
  // any gear ratio.
  return (float)(bits * kTwoPi / encoderCountPerRev_[channel]);
}

int KaEncoderTRC::RadToBits(int channel, float rad) {
  assert(channel>=0 && channel < channelCount());
  // The cast drops the fraction toward zero, so a round trip through BitsToRad() can lose a count.
  return (int)(rad / kTwoPi * encoderCountPerRev_[channel]);
}
