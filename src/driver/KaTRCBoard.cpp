#include "driver/KaTRCBoard.h"

#include "driver/KaADCTRC.h"
#include "driver/KaDACTRC.h"
#include "driver/KaEncoderTRC.h"
#include "platform/KaPortIO.h"

KaTRCBoard::KaTRCBoard() : flag_(0), discreteOut_(0), encoder_(0), adc_(0), dac_(0) {
  dac_ = new KaDACTRC();
  discreteOut_ = 0;
  // The shadow starts from what the card already holds, so the first write
  // (the ADC reset pulse) keeps a previous run's calibration.
  if (dac_->flag() == 1 && calibrationCheck() == 1) discreteOut_ |= KA_TRC_CALIBRATION_SET_BIT;
  discreteOut_ |= KA_TRC_HAND_CLOSE_BIT;
  encoder_ = new KaEncoderTRC();
  adc_ = new KaADCTRC(discreteOut_);
  flag_ = (encoder_->flag() == 1 && adc_->flag() == 1 && dac_->flag() == 1) ? 1 : 0;
}

KaTRCBoard::~KaTRCBoard() {
  // Never leave a torque commanded or the amplifiers on behind us. Only
  // touch the ports when the drivers obtained access to them.
  if (dac_->flag() == 1) {
    dac_->zero();
    discreteOut_ &= ~KA_TRC_POWER_BIT;
    WriteDiscreteOutReg();
  }
  delete encoder_;
  delete dac_;
  delete adc_;
}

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
  discreteOut_ |= KA_TRC_POWER_BIT;
  return WriteDiscreteOutReg();
}

int KaTRCBoard::powerOff() {
  discreteOut_ &= ~KA_TRC_POWER_BIT;
  return WriteDiscreteOutReg();
}

int KaTRCBoard::calibrationSet() {
  discreteOut_ |= KA_TRC_CALIBRATION_SET_BIT;
  return WriteDiscreteOutReg();
}

int KaTRCBoard::handOpen() {
  discreteOut_ &= ~KA_TRC_HAND_CLOSE_BIT;
  discreteOut_ |= KA_TRC_HAND_OPEN_BIT;
  return WriteDiscreteOutReg();
}

int KaTRCBoard::handClose() {
  discreteOut_ &= ~KA_TRC_HAND_OPEN_BIT;
  discreteOut_ |= KA_TRC_HAND_CLOSE_BIT;
  return WriteDiscreteOutReg();
}

int KaTRCBoard::calibrationCheck() { return (ReadStatusInReg() & KA_TRC_CALIBRATED_BIT) ? 1 : 0; }

int KaTRCBoard::thermostat() { return (ReadStatusInReg() & KA_TRC_THERMOSTAT_BITS) ? 0 : 1; }

int KaTRCBoard::WriteDiscreteOutReg() {
  kaOut16(KA_TRC_DISCRETE_OUT_PORT, (unsigned short)(discreteOut_ & 0xFFFF));
  return (discreteOut_ >= 0 && discreteOut_ <= 0xFFFF) ? 1 : 0;
}

int KaTRCBoard::ReadStatusInReg() { return kaIn16(KA_TRC_STATUS_IN_PORT); }
