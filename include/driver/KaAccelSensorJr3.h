#ifndef KA_ACCEL_SENSOR_JR3_H
#define KA_ACCEL_SENSOR_JR3_H

#include "driver/KaAccelSensorIntf.h"
#include "driver/KaJr3Reading.h"

// An accelerometer on a JR3 sensor input: the JR3 sensor operations, named
// for accelerations. Word meanings, scaling and status words are those of the
// JR3 force sensors.
class KaAccelSensorJr3 : public KaAccelSensorIntf {
public:
  KaAccelSensorJr3(int channelCount, int bitCount) : KaAccelSensorIntf(channelCount, bitCount) {}
  ~KaAccelSensorJr3() override {}

  virtual KaJr3Reading getAccel(int filter) = 0;
  virtual KaJr3Reading getDerivativeAccel(int filter) = 0;
  virtual unsigned short getRateDivisor() = 0;
  virtual void setRateDivisor(unsigned int divisor) = 0;
  virtual unsigned short getErrorCount() = 0;
  virtual unsigned short getSaturationWarning() = 0;
  virtual unsigned short getErrorMessages() = 0;
};

#endif
