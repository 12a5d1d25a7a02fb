#include "driver/KaDACTRC.h"

#include <math.h>

#include "KaTRCCardRegisters.h"
#include "platform/KaPortIO.h"

namespace {
using namespace KaTRCCard;
// Output offset of each channel of this card, measured, volts.
const float kOffsets[kDacChannels] = {-0.012f, -0.008f, -0.004f, -0.009f, -0.012f, -0.01f, -0.005f, -0.01f};
}  // namespace

KaDACTRC::KaDACTRC() : KaDriverIntf(kDacChannels, kDacBits), offsets_(kOffsets, kOffsets + kDacChannels) {
  if (kaIoPrivilege() != 1) return;
  if (kaMapDeviceIo(kPortCount, kBase) == KA_MAP_DEVICE_FAILED) return;
  flag_ = KaDACTRC::zero();
}

KaDACTRC::~KaDACTRC() = default;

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
  else if (volts > kDacFullScaleVolts)
    volts = kDacFullScaleVolts;
  else if (volts < -kDacFullScaleVolts)
    volts = -kDacFullScaleVolts;
  int code = VoltsToBits(channel, volts);
  return WriteValue(ChannelToAddress(channel), (unsigned)code);
}

int KaDACTRC::VoltsToBits(int channel, float volts) {
  assert(channel>=0 && channel<channelCount());
  double code = (volts + offsets_[channel]) * -kDacCodesPerVolt + kDacZeroVoltsCode;
  // Truncating toward zero and then limiting to 0..0xFFF is the same as
  // limiting first; limiting first keeps the conversion defined for any input.
  if (!(code > 0.0)) return 0;
  if (code > (double)bitMask_) return bitMask_;
  return (int)code;
}

int KaDACTRC::ChannelToAddress(int channel) { return (int)kDacPort + 2 * channel; }

int KaDACTRC::WriteValue(int port, unsigned code) {
  unsigned masked = code & (unsigned)bitMask_;
  kaOut16((unsigned long)port, (unsigned short)masked);
  return masked == code ? 1 : 0;
}
