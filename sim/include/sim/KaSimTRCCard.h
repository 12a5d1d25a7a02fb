#ifndef KA_SIM_TRC_CARD_H
#define KA_SIM_TRC_CARD_H

#include "sim/KaSimBus.h"
#include "sim/KaSimDevice.h"

// The simulated TRC interface card: 64 ports from 0x200 on a simulated bus.
//
// Hardware side (what drivers see through the bus):
//   0x20C in16   status: bit 6 converter busy, bits 8..13 thermostat flags,
//                bit 14 arm calibrated
//   0x210+2j in16  joint counter j (0..5), 16 bits, wraps
//   0x21C in8    converter result byte
//   0x21E in8    a read starts a conversion of the selected input
//   0x220+2j out16 preset register of joint j; the write loads the counter
//   0x22C out8   multiplexer channel (low three bits)
//   0x22E out16  discrete outputs: bit 0 arm power, bit 1 hand close,
//                bit 2 hand open, bit 6 calibration set, bit 14 converter
//                reset (low holds the converter in reset)
//   0x230+2c out16 DAC channel c (0..7), 12-bit code; code 0 is +10 V,
//                0xFFF is -10 V
// Reading a write-only port gives 0xFF; writes to read-only ports are lost.
//
// The calibrated status bit is the calibration-set output as last written:
// the register keeps its value between one driver object and the next, so a
// later run finds the card as the previous one left it. Only powerUp()
// (or setCalibrated) clears it.
//
// The converter is held in reset from power-up until the reset bit is first
// written high; a start while it is held in reset does nothing. A conversion
// samples the selected input when it starts; the result register changes when
// the conversion ends: after setConversionReads(n) status reads have seen
// busy (0, the default, ends it at once), or never once setConverterStuck().
//
// Owner side: the methods below are for the card's owner (a test, the
// simulated arm), never for drivers. Not thread-safe.
class KaSimTRCCard : public KaSimDevice {
public:
  enum { kBase = 0x200, kPorts = 64, kJoints = 6, kDacs = 8, kInputs = 8 };

  // Attaches to `bus` (ports 0x200..0x23F) in the power-up state;
  // attached() is 0 when the ports were taken. Detaches when destroyed.
  explicit KaSimTRCCard(KaSimBus& bus);
  ~KaSimTRCCard() override;
  int attached() const { return attached_; }

  // Every register as at power-on: counters, presets and outputs 0 (arm
  // power off, calibration lost, converter held in reset), DACs at mid-scale.
  void powerUp();

  // Joint counters (joint 0..5), as the encoders move them.
  void setJointCount(int joint, int count);   // counter = count mod 2^16
  void addJointCounts(int joint, int delta);  // counter moves by delta, wrapping
  int jointCount(int joint) const;            // 0..0xFFFF
  int jointPreset(int joint) const;           // last preset written, 0..0xFFFF

  // Analog outputs (channel 0..7).
  int dacCode(int channel) const;     // 0..0xFFF
  float dacVolts(int channel) const;  // -10..+10

  // Faults, as on the ServoToGo board: a frozen joint counter no longer
  // follows its encoder (addJointCounts does nothing; a preset still loads);
  // a stuck DAC channel loses its writes. setDacVolts drives an output from
  // the owner's side. powerUp() clears both.
  void setCounterFrozen(int joint, bool frozen);
  bool counterFrozen(int joint) const;
  void setDacStuck(int channel, bool stuck);
  bool dacStuck(int channel) const;
  void setDacVolts(int channel, float volts);

  // Analog inputs and converter.
  void setAnalogInput(int channel, float volts);  // 0..5 V, clipped by the converter
  void setConversionReads(int statusReads);
  void setConverterStuck(bool stuck);
  int conversions() const { return conversions_; }  // conversions started
  int muxChannel() const { return mux_; }
  bool converterInReset() const { return (discreteOut_ & 0x4000) == 0; }

  // Discrete outputs as last written.
  int discreteOut() const { return discreteOut_; }
  bool armPower() const { return discreteOut_ & 0x0001; }
  bool handClose() const { return discreteOut_ & 0x0002; }
  bool handOpen() const { return discreteOut_ & 0x0004; }

  // Status inputs.
  void setThermostat(int mask);  // six flags, bit j for joint j; set = over-temperature
  bool calibrated() const { return discreteOut_ & 0x0040; }
  void setCalibrated(bool on);  // as a previous run would have left the card
  int status() const;           // the status word, without side effects

  unsigned char in8(unsigned short port) override;
  void out8(unsigned short port, unsigned char value) override;
  unsigned short in16(unsigned short port) override;
  void out16(unsigned short port, unsigned short value) override;

private:
  KaSimTRCCard(const KaSimTRCCard&) = delete;
  KaSimTRCCard& operator=(const KaSimTRCCard&) = delete;

  void startConversion();
  void endConversion();
  unsigned short readWord(unsigned short port, bool* readable);

  KaSimBus& bus_;
  int attached_;
  unsigned short counter_[kJoints];
  unsigned short preset_[kJoints];
  unsigned short dac_[kDacs];
  unsigned frozen_;    // bit per joint
  unsigned dacStuck_;  // bit per channel
  float input_[kInputs];
  int mux_;
  int discreteOut_;
  int thermostat_;
  int result_;
  int sample_;    // result of the conversion under way
  int busyLeft_;  // status reads still to see busy
  bool converting_;
  int conversionReads_;
  bool stuck_;
  int conversions_;
};

#endif
