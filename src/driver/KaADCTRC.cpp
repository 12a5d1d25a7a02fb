/*
 * Reads analog voltages from the card's converter through port I/O. A conversion selects the
 * channel, pulses the converter's reset, triggers it, polls the busy bit and scales the result to
 * volts. The discrete output word is shared by reference with its owner, so the pulse changes only
 * the reset bit and writes the other outputs back as they stand.
 */
#include "driver/KaADCTRC.h"

#include "KaTRCCardRegisters.h"
#include "platform/KaPortIO.h"
#include "utility/KaUtility.h"

using namespace KaTRCCard;

KaADCTRC::KaADCTRC(int& discreteOut)
    : KaDriverIntf(kAdcChannels, kAdcBits),
      util_(new KaUtility()),
      discreteOut_(discreteOut),
      busyReported_(0) {
  // An early return leaves the flag as the base class set it; the device is touched only once
  // privilege and mapping are in place.
  if (kaIoPrivilege() != 1) return;
  if (kaMapDeviceIo(kPortCount, kBase) == KA_MAP_DEVICE_FAILED) return;
  flag_ = KaADCTRC::zero();
}

KaADCTRC::~KaADCTRC() = default;

int KaADCTRC::zero() { return ResetDiscreteBit() == 1 ? 1 : 0; }

int KaADCTRC::value(int channel, float& v) {
  assert(channel>=0 && channel<channelCount());
  return Convert(channel, v);
}

// Drops the status: a failed conversion reads as 0 V, or as KA_ADC_BUSY_VOLTS after a timeout.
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
  unsigned byte = kaIn8(kAdcResultPort) & (unsigned)bitMask_;
  volts = (float)(byte * kAdcVoltsPerCode);
  return 1;
}

int KaADCTRC::SelectMuxChannel(int channel) {
  int masked = channel & bitMask_;
  kaOut8(kAdcMuxPort, (unsigned char)masked);
  // A channel too large for the mask is still written, cut down, but reported as a failure so that
  // Convert stops.
  return masked == channel ? 1 : 0;
}

int KaADCTRC::ResetDiscreteBit() {
  // Both edges are always written, so the converter never stays held in
  // reset even when the shadow holds bits the register cannot take.
  int ok = 1;
  discreteOut_ &= ~kOutAdcReset;
  if (discreteOut_ < 0 || discreteOut_ > 0xFFFF) ok = 0;
  kaOut16(kDiscreteOutPort, (unsigned short)(discreteOut_ & 0xFFFF));
  discreteOut_ |= kOutAdcReset;
  if (discreteOut_ < 0 || discreteOut_ > 0xFFFF) ok = 0;
  kaOut16(kDiscreteOutPort, (unsigned short)(discreteOut_ & 0xFFFF));
  return ok;
}

int KaADCTRC::TriggerToRead() {
  // The read itself starts the conversion; its value is of no use.
  kaIn8(kAdcStartPort);
  return 1;
}

int KaADCTRC::WaitForStatusBit() {
  int steps = 0;
  while (kaIn16(kStatusPort) & kStatusAdcBusy) {
    // The limit is tested after a fresh status read, so the converter gets a last look after the
    // final wait.
    if (steps == KA_ADC_WAIT_STEPS) {
      // Printed once per run of timeouts; the next success arms the message again.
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
