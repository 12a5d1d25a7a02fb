#ifndef KA_ACCEL_SENSOR_JR3_PCI_H
#define KA_ACCEL_SENSOR_JR3_PCI_H

#include <memory>

#include "driver/KaAccelSensorJr3.h"

class KaForceSensorJr3PCI;

// The accelerometer on the second input of the JR3 PCI receiver card.
//
// It owns one JR3 channel object for that input (created by the constructor,
// released by the destructor) and forwards every operation to it unchanged,
// so its flag(), results, zeroing command and status words are the channel
// object's. selfTest() is the driver base's own, on this object's flag().
class KaAccelSensorJr3PCI : public KaAccelSensorJr3 {
public:
  KaAccelSensorJr3PCI();
  ~KaAccelSensorJr3PCI() override;

  int values(float* v) override;
  int zero() override;
  int value(int channel, float& out) override;

  KaJr3Reading getAccel(int filter) override;
  KaJr3Reading getDerivativeAccel(int filter) override;
  unsigned short getRateDivisor() override;
  void setRateDivisor(unsigned int divisor) override;
  unsigned short getErrorCount() override;
  unsigned short getSaturationWarning() override;
  unsigned short getErrorMessages() override;

private:
  KaAccelSensorJr3PCI(const KaAccelSensorJr3PCI&) = delete;
  KaAccelSensorJr3PCI& operator=(const KaAccelSensorJr3PCI&) = delete;

  std::unique_ptr<KaForceSensorJr3PCI> jr3_;
};

#endif
