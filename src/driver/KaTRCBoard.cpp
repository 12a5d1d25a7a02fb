/*
 * Joins the DAC, ADC and encoder drivers of the TRC card into one arm interface and handles the
 * discrete outputs for arm power, hand and calibration. Those outputs cannot be read back, so
 * discreteOut_ holds their state: each change edits this shadow and then writes it whole through
 * WriteDiscreteOutReg. Status queries read the port afresh, and flag_ is 1 only when all three
 * drivers came up.
 */
#include "driver/KaTRCBoard.h"

#include "KaTRCCardRegisters.h"
#include "driver/KaADCTRC.h"
#include "driver/KaDACTRC.h"
#include "driver/KaEncoderTRC.h"
#include "platform/KaPortIO.h"

using namespace KaTRCCard;

KaTRCBoard::KaTRCBoard() : flag_(0), failure_(""), discreteOut_(0) {
  // The DAC driver is built first because its flag decides whether the status port may be read
  // below.
  dac_.reset(new KaDACTRC());
  discreteOut_ = 0;
  // The shadow starts from what the card already holds, so the first write
  // (the ADC reset pulse) keeps a previous run's calibration.
  if (dac_->flag() == 1 && calibrationCheck() == 1) discreteOut_ |= kOutCalibrationSet;
  discreteOut_ |= kOutHandClose;
  encoder_.reset(new KaEncoderTRC());
  adc_.reset(new KaADCTRC(discreteOut_));
  flag_ = (encoder_->flag() == 1 && adc_->flag() == 1 && dac_->flag() == 1) ? 1 : 0;
  if (flag_ != 1) {
    if (kaIoPrivilege() != 1)
      failure_ = "no I/O privilege for the TRC card at 0x200";
    else if (encoder_->flag() != 1)
      failure_ = "no TRC card found at 0x200 (its counters do not hold a preset)";
    else
      failure_ = "the ports of the TRC card at 0x200 could not be mapped";
  }
}

KaTRCBoard::~KaTRCBoard() {
  // Never leave a torque commanded or the amplifiers on behind us. Only
  // touch the ports when the drivers obtained access to them.
  if (dac_->flag() == 1) {
    // Zero torque goes out before the power bit drops; the calibration bit stays in the shadow for
    // the next run.
    dac_->zero();
    discreteOut_ &= ~kOutArmPower;
    WriteDiscreteOutReg();
  }
}

// A card that reports calibration keeps its counts. Otherwise the counters are zeroed first, and
// the calibration bit is set only if that succeeded.
int KaTRCBoard::zero() {
  if (dac_->zero() != 1 || adc_->zero() != 1) return 0;
  if (calibrationCheck() == 1) return 1;
  if (encoder_->zero() != 1) return 0;
  return calibrationSet();
}

int KaTRCBoard::valueDAC(int ch, float& v) { return dac_->value(ch, v) == 1 ? 1 : 0; }

int KaTRCBoard::valueADC(int ch, float& v) { return adc_->value(ch, v) == 1 ? 1 : 0; }

int KaTRCBoard::valuesENC(float* v) { return encoder_->values(v) == 1 ? 1 : 0; }

int KaTRCBoard::valuesPresetENC(const int* counts) { return encoder_->valuesPreset(counts) == 1 ? 1 : 0; }

int KaTRCBoard::powerOn() {
  discreteOut_ |= kOutArmPower;
  return WriteDiscreteOutReg();
}

int KaTRCBoard::powerOff() {
  discreteOut_ &= ~kOutArmPower;
  return WriteDiscreteOutReg();
}

int KaTRCBoard::calibrationSet() {
  discreteOut_ |= kOutCalibrationSet;
  return WriteDiscreteOutReg();
}

int KaTRCBoard::handOpen() {
  discreteOut_ &= ~kOutHandClose;
  discreteOut_ |= kOutHandOpen;
  return WriteDiscreteOutReg();
}

int KaTRCBoard::handClose() {
  discreteOut_ &= ~kOutHandOpen;
  discreteOut_ |= kOutHandClose;
  return WriteDiscreteOutReg();
}

int KaTRCBoard::calibrationCheck() { return (ReadStatusInReg() & kStatusCalibrated) ? 1 : 0; }

int KaTRCBoard::thermostat() { return (ReadStatusInReg() & kStatusThermostats) ? 0 : 1; }

// The result tells only whether the shadow fits in 16 bits. Power on, hand closed and calibrated
// is 0x0001 + 0x0002 + 0x0040 = 0x0043.
int KaTRCBoard::WriteDiscreteOutReg() {
  kaOut16(kDiscreteOutPort, (unsigned short)(discreteOut_ & 0xFFFF));
  return (discreteOut_ >= 0 && discreteOut_ <= 0xFFFF) ? 1 : 0;
}

int KaTRCBoard::ReadStatusInReg() { return kaIn16(kStatusPort); }
