#ifndef KA_DRIVER_INTF_H
#define KA_DRIVER_INTF_H

#include <assert.h>
#include <stdio.h>

// Base of every multi-channel device driver: analog outputs and inputs,
// encoders, force and acceleration sensors. A driver reports one float per
// channel in engineering units. Callers test flag() (1 = usable) before use.
//
// Results: 1 for success, 0 for failure. A channel outside 0..channelCount()-1
// is a programming error and stops the program.
class KaDriverIntf {
public:
  KaDriverIntf(int channelCount, int bitCount)
      : flag_(0), channelCount_(channelCount), bitCount_(bitCount), bitMask_(0) {
    assert(bitCount_ > 0);
    bitMask_ = (1 << bitCount_) - 1;
  }

  virtual ~KaDriverIntf() {}

  // value(i, v[i]) for every channel in order; 0 at the first channel that
  // fails (later channels are not read), else 1. v holds channelCount() floats.
  virtual int values(float* v) {
    for (int i = 0; i < channelCount_; i++)
      if (value(i, v[i]) != 1) return 0;
    return 1;
  }

  // Brings the device to its reference state.
  virtual int zero() = 0;

  // One channel in engineering units.
  virtual int value(int channel, float& v) = 0;

  virtual int selfTest() {
    printf("KaDriverIntf::selfTest(): starts\n");
    if (flag_ != 1) {
      printf("KaDriverIntf::error: constructor\n");
      return 0;
    }
    printf("KaDriverIntf::selfTest(): done\n");
    return 1;
  }

  int channelCount() const { return channelCount_; }
  int flag() const { return flag_; }

protected:
  int flag_;
  int channelCount_;
  int bitCount_;
  int bitMask_;
};

#endif
