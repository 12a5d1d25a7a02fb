#ifndef KA_ENCODER_TRC_H
#define KA_ENCODER_TRC_H

#include <vector>

#include "driver/KaEncoderIntf.h"

// The six 16-bit joint encoder counters of the TRC interface card (read at
// 0x210 + 2*ch, preset at 0x220 + 2*ch), channel 0 for joint 1.
//
// A channel's value is the motor-shaft angle in radians:
// 2*pi * (count - countOffset) / countsPerRev, where count is the hardware
// count made continuous across wraps. Read every channel at least once per
// quarter of the counter's range (16384 counts) of movement: every servo tick
// does.
//
// The constructor obtains I/O privilege for the calling thread and starts
// the extension from the counts the card holds (it does not move them).
// zero() loads every counter with its zero offset, so the present pose reads
// angle 0 on every channel.
class KaEncoderTRC : public KaEncoderIntf {
public:
  KaEncoderTRC();
  ~KaEncoderTRC() override;

  int zero() override;
  // Loads six counts (0 when one does not fit the counter).
  int valuesPreset(const int* counts) override;
  float channelValue(int channel) override;

  // Counts relative to the zero offset -> motor radians.
  float BitsToRad(int channel, int bits);
  // Motor radians -> counts, truncated toward zero.
  int RadToBits(int channel, float rad);

private:
  KaEncoderTRC(const KaEncoderTRC&) = delete;
  KaEncoderTRC& operator=(const KaEncoderTRC&) = delete;

  std::vector<int> encoderCountPerRev_;
  std::vector<int> countOffset_;  // raw count that reads as angle 0
};

#endif
