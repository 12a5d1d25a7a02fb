#ifndef KA_ENCODER_PC7166_H
#define KA_ENCODER_PC7166_H

#include <vector>

#include "driver/KaEncoderIntf.h"

// The two 24-bit quadrature counters of the PC7166 counter card at 0x300
// (channel ch: data port 0x300 + 2*ch, control port 0x301 + 2*ch), used for
// a gripper or a base.
//
// A channel's value is the distance (raw - countOffset) * distPerBit, with
// the raw count 0..0xFFFFFF as the card holds it (no wrap extension). The
// distance unit is whatever distPerBit is given in. Both constructor
// arguments are optional arrays of two values, one per channel; a missing
// array means 0, and a channel with distance per count 0 always reads 0.
//
// The constructor obtains I/O privilege for the calling thread and maps the
// card's window; it does not touch the counters. zero() loads every counter
// with its zero offset.
class KaEncoderPC7166 : public KaEncoderIntf {
public:
  explicit KaEncoderPC7166(const float* distPerBit = nullptr, const int* countOffset = nullptr);
  ~KaEncoderPC7166() override;

  int zero() override;
  // Loads two counts (their low 24 bits); 1.
  int valuesPreset(const int* counts) override;
  float channelValue(int channel) override;

  // Counts relative to the zero offset -> distance.
  float BitsToDist(int channel, int bits);
  // Distance -> counts, truncated toward zero; 0 on a channel whose
  // distance per count is 0.
  int DistToBits(int channel, float d);

private:
  KaEncoderPC7166(const KaEncoderPC7166&) = delete;
  KaEncoderPC7166& operator=(const KaEncoderPC7166&) = delete;

  std::vector<float> distPerBit_;
  std::vector<int> countOffset_;
};

#endif
