#include "driver/KaDACTRC.h"

#include <math.h>

#include "platform/KaPortIO.h"

namespace {
const int CHANNELS = 8;
const int BITS = 12;
const unsigned long TRC_BASE = 0x200;
const unsigned long TRC_PORTS = 64;
const int DAC_PORT = 0x230;
const float MAX_VOLTS = 10.0f;
// Measured output offset of each channel, volts.
const float OFFSETS[CHANNELS] = {-0.012f, -0.008f, -0.004f, -0.009f, -0.012f, -0.01f, -0.005f, -0.01f};
}  // namespace

KaDACTRC::KaDACTRC() : KaDriverIntf(CHANNELS, BITS), offsets_(new float[CHANNELS]) {
  for (int i = 0; i < CHANNELS; i++) offsets_[i] = OFFSETS[i];
  if (kaIoPrivilege() != 1) return;
  if (kaMapDeviceIo(TRC_PORTS, TRC_BASE) == KA_MAP_DEVICE_FAILED) return;
  flag_ = zero();
}

KaDACTRC::~KaDACTRC() { delete[] offsets_; }

int KaDACTRC::zero() {
  for (int ch = 0; ch < channelCount(); ch++) {
    float volts = 0.0f;
    if (value(ch, volts) != 1) return 0;
  }
  return 1;
}

int KaDACTRC::value(int channel, float& volts) {
  assert(channel>=0 && channel<channelCount());
  // A NaN command would convert to an arbitrary code: the amplifier gets 0 V.
  if (isnan(volts))
    volts = 0.0f;
  else if (volts > MAX_VOLTS)
    volts = MAX_VOLTS;
  else if (volts < -MAX_VOLTS)
    volts = -MAX_VOLTS;
  int code = VoltsToBits(channel, volts);
  return WriteValue(ChannelToAddress(channel), (unsigned)code);
}

int KaDACTRC::VoltsToBits(int channel, float volts) {
  assert(channel>=0 && channel<channelCount());
  double code = (volts + offsets_[channel]) * (-204.75) + 2047.5;
  // Truncating toward zero and then limiting to 0..0xFFF is the same as
  // limiting first; limiting first keeps the conversion defined for any input.
  if (!(code > 0.0)) return 0;
  if (code > (double)bitMask_) return bitMask_;
  return (int)code;
}

int KaDACTRC::ChannelToAddress(int channel) { return DAC_PORT + 2 * channel; }

int KaDACTRC::WriteValue(int port, unsigned code) {
  unsigned masked = code & (unsigned)bitMask_;
  kaOut16((unsigned long)port, (unsigned short)masked);
  return masked == code ? 1 : 0;
}
