#include "driver/KaADCTRC.h"

#include "platform/KaPortIO.h"
#include "utility/KaUtility.h"

namespace {
const int CHANNELS = 8;
const int BITS = 8;
const unsigned long TRC_BASE = 0x200;
const unsigned long TRC_PORTS = 64;
const unsigned long STATUS_PORT = 0x20C;
const unsigned long RESULT_PORT = 0x21C;
const unsigned long START_PORT = 0x21E;
const unsigned long MUX_PORT = 0x22C;
const unsigned long DISCRETE_OUT_PORT = 0x22E;
const int STATUS_BUSY = 0x0040;
const int ADC_RESET = 0x4000;
const double VOLTS_PER_BIT = 0.0196078431372549;  // 5 V / 255
}  // namespace

KaADCTRC::KaADCTRC(int& discreteOut)
    : KaDriverIntf(CHANNELS, BITS), util_(new KaUtility()), discreteOut_(discreteOut), busyReported_(0) {
  if (kaIoPrivilege() != 1) return;
  if (kaMapDeviceIo(TRC_PORTS, TRC_BASE) == KA_MAP_DEVICE_FAILED) return;
  flag_ = zero();
}

KaADCTRC::~KaADCTRC() { delete util_; }

int KaADCTRC::zero() { return ResetDiscreteBit() == 1 ? 1 : 0; }

int KaADCTRC::value(int channel, float& v) {
  assert(channel>=0 && channel<channelCount());
  return Convert(channel, v);
}

float KaADCTRC::ReadValue(int channel) {
  float volts;
  Convert(channel, volts);
  return volts;
}

int KaADCTRC::Convert(int channel, float& volts) {
  assert(channel>=0 && channel<channelCount());
  volts = 0.0f;
  if (SelectMuxChannel(channel) != 1) return 0;
  if (ResetDiscreteBit() != 1) return 0;
  TriggerToRead();
  if (WaitForStatusBit() != 1) {
    volts = KA_ADC_BUSY_VOLTS;
    return 0;
  }
  unsigned byte = kaIn8(RESULT_PORT) & (unsigned)bitMask_;
  volts = (float)(byte * VOLTS_PER_BIT);
  return 1;
}

int KaADCTRC::SelectMuxChannel(int channel) {
  int masked = channel & bitMask_;
  kaOut8(MUX_PORT, (unsigned char)masked);
  return masked == channel ? 1 : 0;
}

int KaADCTRC::ResetDiscreteBit() {
  // Both edges are always written, so the converter never stays held in
  // reset even when the shadow holds bits the register cannot take.
  int ok = 1;
  discreteOut_ &= ~ADC_RESET;
  if (discreteOut_ < 0 || discreteOut_ > 0xFFFF) ok = 0;
  kaOut16(DISCRETE_OUT_PORT, (unsigned short)(discreteOut_ & 0xFFFF));
  discreteOut_ |= ADC_RESET;
  if (discreteOut_ < 0 || discreteOut_ > 0xFFFF) ok = 0;
  kaOut16(DISCRETE_OUT_PORT, (unsigned short)(discreteOut_ & 0xFFFF));
  return ok;
}

int KaADCTRC::TriggerToRead() {
  kaIn8(START_PORT);
  return 1;
}

int KaADCTRC::WaitForStatusBit() {
  int steps = 0;
  while (kaIn16(STATUS_PORT) & STATUS_BUSY) {
    if (steps == KA_ADC_WAIT_STEPS) {
      if (!busyReported_)
        printf("KaADCTRC::WaitForStatusBit(): converter still busy after %d ms, giving up\n",
               KA_ADC_WAIT_STEPS * KA_ADC_WAIT_STEP_US / 1000);
      busyReported_ = 1;
      return 0;
    }
    util_->microBlock(KA_ADC_WAIT_STEP_US);
    steps++;
  }
  busyReported_ = 0;
  return 1;
}
