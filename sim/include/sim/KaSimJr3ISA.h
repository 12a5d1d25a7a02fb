#ifndef KA_SIM_JR3_ISA_H
#define KA_SIM_JR3_ISA_H

#include "sim/KaSimDevice.h"
#include "sim/KaSimJr3Sensor.h"

// The simulated JR3 ISA receiver card with its sensor. Four ports from its
// base (0x200): base = address register (16-bit write), base + 2 = data
// register (16-bit read and write of the word at the address last written).
// Byte accesses reach the low and high halves of both registers.
class KaSimJr3ISA : public KaSimDevice {
public:
  enum { KA_SIM_JR3_ISA_BASE = 0x200, KA_SIM_JR3_ISA_PORTS = 4 };

  explicit KaSimJr3ISA(unsigned short base = KA_SIM_JR3_ISA_BASE);

  KaSimJr3Sensor& sensor() { return sensor_; }
  unsigned short base() const { return base_; }

  unsigned char in8(unsigned short port) override;
  void out8(unsigned short port, unsigned char value) override;
  unsigned short in16(unsigned short port) override;
  void out16(unsigned short port, unsigned short value) override;

private:
  KaSimJr3Sensor sensor_;
  unsigned short base_;
  unsigned short address_;
  unsigned char dataLow_;  // low byte of a data word written bytewise
};

#endif
