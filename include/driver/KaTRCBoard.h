#ifndef KA_TRC_BOARD_H
#define KA_TRC_BOARD_H

#include <memory>

class KaEncoderTRC;
class KaADCTRC;
class KaDACTRC;

// The TRC interface card as one object: its six joint encoders, eight analog
// outputs (joint amplifiers), eight analog inputs, and the discrete output
// register (port 0x22E) with the status register (port 0x20C).
//
// The discrete outputs are write-only, so the board keeps their shadow in
// discreteOut_ and the ADC driver pulses its reset bit through a reference
// to the same shadow. Discrete bits: 0x01 arm power, 0x02 hand close, 0x04
// hand open, 0x40 calibration set, 0x4000 ADC reset. Status bits: 0x3F00
// over-temperature of joints 1..6, 0x4000 calibrated. The card's whole
// register map is src/driver/KaTRCCardRegisters.h.
//
// Construction zeroes the analog outputs, leaves arm power off, closes the
// hand and keeps the calibration bit as the card reports it. Destruction
// sets the analog outputs to 0 V and switches arm power off (keeping the
// calibration and hand bits), then releases the drivers.
//
// Results are 1 for success and 0 for failure. Not thread-safe.
class KaTRCBoard {
public:
  KaTRCBoard();
  ~KaTRCBoard();

  int flag() const { return flag_; }
  // Why flag() is 0, as a phrase for a message; "" when it is 1.
  const char* failure() const { return failure_; }

  // Analog outputs to 0 V, ADC reset pulse; then, unless the card reports
  // itself calibrated, loads the encoder counters with their zero offsets and
  // marks the card calibrated. Once calibrated, the counts are kept across
  // later calls and later runs.
  int zero();

  int valueDAC(int ch, float& v);  // volts out on channel ch
  int valueADC(int ch, float& v);  // volts in from channel ch
  int valuesENC(float* v);         // six motor angles, radians
  int valuesPresetENC(const int* counts);

  int powerOn();
  int powerOff();
  int calibrationSet();
  int handOpen();
  int handClose();
  int calibrationCheck();  // 1 when the card reports itself calibrated
  int thermostat();        // 1 when no joint reports over-temperature

  // Writes the low 16 bits of the shadow; 0 when the shadow does not fit.
  int WriteDiscreteOutReg();
  int ReadStatusInReg();

  int discreteOut() const { return discreteOut_; }

private:
  KaTRCBoard(const KaTRCBoard&) = delete;
  KaTRCBoard& operator=(const KaTRCBoard&) = delete;

  int flag_;
  const char* failure_;
  int discreteOut_;
  std::unique_ptr<KaEncoderTRC> encoder_;
  std::unique_ptr<KaADCTRC> adc_;
  std::unique_ptr<KaDACTRC> dac_;
};

#endif
