#ifndef KA_FORCE_SENSOR_ZEBRA_H
#define KA_FORCE_SENSOR_ZEBRA_H

#include "driver/KaForceSensorIntf.h"

// A Zebra six-axis sensor sampled through a multiplexer and a 10-bit
// converter on the 8-bit ports 0xFF90..0xFF97. Sensor numbers 0, 1 and 2 each
// have their own ports, bit layout, calibration matrix and limits, built in.
//
// value() is one converted multiplexer signal (volts, before calibration);
// values() gives six calibrated forces (N) and moments (N·m) minus bias_.
// The constructor zeroes in software, so the load at construction is the zero
// of every later reading. A sensor number outside 0..2 stops the program.
// Without I/O privilege or the port mapping flag() is 0 and no port is
// touched.
//
// Sensors 0 and 2 share ports 0xFF91 and 0xFF92, sensors 1 and 2 share
// 0xFF95: objects for those numbers must not sample at the same time.
class KaForceSensorZebra : public KaForceSensorIntf {
public:
  explicit KaForceSensorZebra(int sensorNum);
  ~KaForceSensorZebra() override;

  int values(float* v) override;                // always 1
  int value(int channel, float& out) override;  // 0 for a channel above 5
  float forceMax() override;
  float torqueMax() override;

  void Initialize();
  // Configures both port groups, idles the select ports, fills the tables.
  void InitPorts();
  // Prints the calibration matrix, bias_ and the limits.
  void display();

private:
  int sensorNum_;
  int lowPort_[3];
  int highPort_[3];
  int selectPort_[3];
  int pulseBit_[3];
  int selectShift_[3];
  int lowMask_[3];
  int highMask_[3];
  int highShift_[3];
  int lowShift_[3];
};

#endif
