#ifndef KA_FORCE_SENSOR_INTF_H
#define KA_FORCE_SENSOR_INTF_H

#include "driver/KaDriverIntf.h"

// The contract of every wrist force/torque sensor: a six-channel driver that
// reports, in this order, Fx, Fy, Fz (newtons) and Mx, My, Mz (newton-metres).
// An arm interface builds one concrete sensor, checks flag(), calls zero()
// once, then reads all six channels with values() every servo tick.
//
// bias_ holds the offsets that a software-zeroing sensor subtracts from every
// reading; it is owned by this object (channelCount() floats, all 0.0 after
// construction). Sensors that zero themselves in hardware leave it alone.
class KaForceSensorIntf : public KaDriverIntf {
public:
  KaForceSensorIntf(int channelCount, int bitCount)
      : KaDriverIntf(channelCount, bitCount), bias_(new float[channelCount]) {
    for (int i = 0; i < channelCount_; i++) bias_[i] = 0.0f;
    flag_ = 1;
  }

  ~KaForceSensorIntf() override { delete[] bias_; }

  // Every force sensor reads its six channels itself.
  int values(float* v) override = 0;

  // Software zero: clears bias_, then stores the present reading in it, so
  // later readings of a sensor that subtracts bias_ are relative to the load
  // of this moment. The result is that of values().
  int zero() override {
    for (int i = 0; i < channelCount_; i++) bias_[i] = 0.0f;
    return values(bias_);
  }

  // No single-channel reading by default: out = 0.0, result 0.
  int value(int channel, float& out) override {
    (void)channel;
    out = 0.0f;
    return 0;
  }

  // Largest force (N) and moment (N·m) the sensor measures; a negative value
  // means the sensor states no limit.
  virtual float forceMax() = 0;
  virtual float torqueMax() = 0;

protected:
  float* bias_;

private:
  KaForceSensorIntf(const KaForceSensorIntf&) = delete;
  KaForceSensorIntf& operator=(const KaForceSensorIntf&) = delete;
};

#endif
