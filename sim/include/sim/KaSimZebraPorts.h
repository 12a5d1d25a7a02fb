#ifndef KA_SIM_ZEBRA_PORTS_H
#define KA_SIM_ZEBRA_PORTS_H

#include "sim/KaSimDevice.h"
#include "sim/KaSimZebraSensor.h"

// The simulated Zebra interface: eight 8-bit ports at 0xFF90..0xFF97 in two
// groups (0xFF90..0xFF93, 0xFF94..0xFF97), serving up to three sensors.
// Each sensor has an eight-way multiplexer in front of a 10-bit converter.
//
//   0xFF93, 0xFF97  group control registers: a mode word (bit 7 set) makes
//                   the group's select port drive its multiplexers
//   0xFF92          select port of sensor 0 (bits 0..2 multiplexer code, bit 3
//                   convert) and of sensor 2 (bits 4..6 code, bit 7 convert)
//   0xFF96          select port of sensor 1 (bits 0..2 code, bit 3 convert)
//   0xFF90, 0xFF91  sensor 0's sample: bits 0..7, then bits 8..9 on bits 0..1
//                   of 0xFF91; bits 2..7 of 0xFF91 carry sensor 2's bits 0..5
//   0xFF94, 0xFF95  sensor 1's sample likewise; bits 2..5 of 0xFF95 carry
//                   sensor 2's bits 6..9
// Multiplexer code k selects signal (~k & 7): code 7 is signal 0, code 2 is
// signal 5; codes 1 and 0 select grounded inputs. A rising convert bit samples
// the selected signal and holds the result on the data ports. The converter
// is inverting, +5 V gives 0, 0 V gives 512 and -5 V saturates at 1023:
// sample = 512 - volts * 102.4, rounded and limited to 0..1023.
// Bits of an absent sensor, and unused bits, read as 1.
class KaSimZebraPorts : public KaSimDevice {
public:
  enum { KA_SIM_ZEBRA_BASE = 0xFF90, KA_SIM_ZEBRA_PORTS = 8 };

  KaSimZebraPorts();

  // Puts a sensor on number 0..2 (nullptr removes it); not owned.
  void connect(int sensorNum, KaSimZebraSensor* sensor);
  // The sample held for a sensor number.
  int sample(int sensorNum) const { return sample_[sensorNum]; }

  unsigned char in8(unsigned short port) override;
  void out8(unsigned short port, unsigned char value) override;

private:
  void select(int sensorNum, int nibble, int previous);
  int bits(int sensorNum) const;  // held sample, or all ones when absent

  KaSimZebraSensor* sensors_[3];
  int sample_[3];
  bool configured_[2];
  unsigned char selectA_;  // 0xFF92
  unsigned char selectB_;  // 0xFF96
};

#endif
