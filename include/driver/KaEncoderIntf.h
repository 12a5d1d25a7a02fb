#ifndef KA_ENCODER_INTF_H
#define KA_ENCODER_INTF_H

#include <vector>

#include "driver/KaDriverIntf.h"

// Base of the encoder drivers: a channel's value is a position (radians or a
// distance, as the driver says).
//
// It also carries a software extension that keeps a count continuous when a
// short hardware counter wraps: it watches the top two bits of each raw
// reading and counts the wraps between 3 and 0. The count stays continuous as
// long as the counter moves less than a quarter of its range between two
// merges, so a driver that uses it must read each channel at least that
// often; loading a counter by any other path than swCounterPreset's result
// invalidates it.
class KaEncoderIntf : public KaDriverIntf {
public:
  KaEncoderIntf(int channelCount, int bitCount);
  ~KaEncoderIntf() override;

  // v = channelValue(channel); 1.
  int value(int channel, float& v) override;

  // Loads every channel's counter so that it reads counts[channel]
  // (channelCount() counts); 1 on success.
  virtual int valuesPreset(const int* counts) = 0;
  // The position of one channel, from one counter reading.
  virtual float channelValue(int channel) = 0;

  // The extended count of a raw counter reading of `channel`.
  int swCounterMerge(int channel, unsigned raw);
  // Prepares the extension for a counter about to be loaded so that it reads
  // `count`; returns the raw value (0 .. 2^bits - 1) to load.
  int swCounterPreset(int channel, int count);

protected:
  int topBitCount_;
  int topMax_;
  std::vector<int> swCounter_;  // wraps counted, per channel
  std::vector<int> lastTop_;    // top bits at the last merge or preset, per channel

private:
  KaEncoderIntf(const KaEncoderIntf&) = delete;
  KaEncoderIntf& operator=(const KaEncoderIntf&) = delete;
};

#endif
