#ifndef KA_ACCEL_SENSOR_INTF_H
#define KA_ACCEL_SENSOR_INTF_H

#include "driver/KaDriverIntf.h"

// The contract of every acceleration sensor on the arm: a six-channel driver
// (three linear, then three angular accelerations, in the units of the
// sensor). An arm interface builds it, checks flag(), calls zero() once and
// reads values() on demand.
class KaAccelSensorIntf : public KaDriverIntf {
public:
  KaAccelSensorIntf(int channelCount, int bitCount) : KaDriverIntf(channelCount, bitCount) {}
  ~KaAccelSensorIntf() override {}
};

#endif
