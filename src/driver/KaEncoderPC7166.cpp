/*
 * Presets and reads the 24-bit counters of an encoder card through byte-wide ports and scales the
 * counts to distances. The constructor only stores the scales and offsets and claims the ports; it
 * sends nothing to the counters, so zero() or valuesPreset() has to set them up before readings
 * mean anything. zero() loads the same countOffset_ that channelValue() subtracts, so a channel
 * reads 0 right after it.
 */
#include "driver/KaEncoderPC7166.h"

#include "KaPC7166Registers.h"
#include "platform/KaPortIO.h"

using namespace KaPC7166Card;

KaEncoderPC7166::KaEncoderPC7166(const float* distPerBit, const int* countOffset)
    : KaEncoderIntf(kChannels, kBits), distPerBit_(kChannels), countOffset_(kChannels) {
  for (int i = 0; i < kChannels; i++) {
    distPerBit_[i] = distPerBit ? distPerBit[i] : 0.0f;
    countOffset_[i] = countOffset ? countOffset[i] : 0;
  }
  if (kaIoPrivilege() != 1) return;
  if (kaMapDeviceIo(kPortCount, kBase) == KA_MAP_DEVICE_FAILED) return;
  flag_ = 1;
}

KaEncoderPC7166::~KaEncoderPC7166() = default;

int KaEncoderPC7166::zero() { return valuesPreset(countOffset_.data()); }

int KaEncoderPC7166::valuesPreset(const int* counts) {
  static const unsigned char setup[] = {kMasterReset, kInputSetup, kQuadratureX4, kResetCounter,
                                        kResetPointer};
  for (int ch = 0; ch < channelCount(); ch++) {
    // The setup ends with the pointer reset, so the three data writes that follow start at the low
    // byte: count 0x012345 goes out as 0x45, 0x23, 0x01.
    for (unsigned char command : setup) kaOut8(controlPort(ch), command);
    unsigned count = (unsigned)counts[ch];
    kaOut8(dataPort(ch), (unsigned char)(count & 0xFF));
    kaOut8(dataPort(ch), (unsigned char)((count >> 8) & 0xFF));
    kaOut8(dataPort(ch), (unsigned char)((count >> 16) & 0xFF));
    kaOut8(controlPort(ch), kLoadPreset);
  }
  return 1;
}

float KaEncoderPC7166::channelValue(int channel) {
  assert(channel>=0 && channel < channelCount());
  // Latching first keeps the three byte reads on one count while the encoder moves. Bytes 0x10,
  // 0x02, 0x00 give 16 + 512 = 528.
  kaOut8(controlPort(channel), kLatchCounter);
  kaOut8(controlPort(channel), kResetPointer);
  int b0 = kaIn8(dataPort(channel));
  int b1 = kaIn8(dataPort(channel));
  int b2 = kaIn8(dataPort(channel));
  int raw = b0 + 256 * b1 + 65536 * b2;
  return BitsToDist(channel, raw - countOffset_[channel]);
}

float KaEncoderPC7166::BitsToDist(int channel, int bits) {
  assert(channel>=0 && channel < channelCount());
  return bits * distPerBit_[channel];
}

int KaEncoderPC7166::DistToBits(int channel, float d) {
  assert(channel>=0 && channel < channelCount());
  // A scale of 0 is what a null distPerBit leaves, and it must not reach the division.
  if (distPerBit_[channel] == 0.0f) return 0;
  return (int)(d / distPerBit_[channel]);
}
