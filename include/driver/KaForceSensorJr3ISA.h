#ifndef KA_FORCE_SENSOR_JR3_ISA_H
#define KA_FORCE_SENSOR_JR3_ISA_H

#include "driver/KaForceSensorJr3.h"

// A JR3 sensor on the ISA receiver card at ports 0x200 (address, write) and
// 0x202 (data, read and write).
//
// The constructor obtains I/O privilege for the calling thread, maps the
// ports, zeroes the sensor and reads its full scales, so readings are valid at
// once; flag_ stays 1 whatever the card answers (an absent card reads as
// whatever the bus returns). flag_ is 0 only when the thread gets no I/O
// privilege or the ports cannot be mapped; no port is touched then. Use the object from a thread holding I/O
// privilege, one thread at a time: a word access is an address write followed
// by a data access.
class KaForceSensorJr3ISA : public KaForceSensorJr3 {
public:
  KaForceSensorJr3ISA();
  ~KaForceSensorJr3ISA() override;

  unsigned short readJr3(int address) override;
  void writeJr3(int address, int data) override;

private:
  // Settling time between the address write and the data access.
  void delay();
};

#endif
