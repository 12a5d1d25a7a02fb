#include "driver/KaEncoderIntf.h"

KaEncoderIntf::KaEncoderIntf(int channelCount, int bitCount)
    : KaDriverIntf(channelCount, bitCount),
      topBitCount_(2),
      topMax_(3),
      swCounter_(channelCount, 0),
      lastTop_(channelCount, 0) {}

KaEncoderIntf::~KaEncoderIntf() = default;

int KaEncoderIntf::value(int channel, float& v) {
  assert(channel>=0 && channel < channelCount());
  v = channelValue(channel);
  return 1;
}

int KaEncoderIntf::swCounterMerge(int channel, unsigned raw) {
  assert(channel>=0 && channel < channelCount());
  unsigned v = raw & (unsigned)bitMask_;
  int t = (int)(v >> (bitCount_ - topBitCount_));
  if (t == 0 && lastTop_[channel] == topMax_)
    swCounter_[channel] += 1;
  else if (t == topMax_ && lastTop_[channel] == 0)
    swCounter_[channel] -= 1;
  lastTop_[channel] = t;
  // Unsigned arithmetic: a count that runs past the int range wraps instead
  // of being undefined.
  return (int)(((unsigned)swCounter_[channel] << bitCount_) + v);
}

int KaEncoderIntf::swCounterPreset(int channel, int count) {
  assert(channel>=0 && channel < channelCount());
  // Floor division: the high part of a negative count rounds down, so the
  // low part is never negative.
  long long range = 1LL << bitCount_;
  long long high = count / range;
  if (count % range < 0) high -= 1;
  int low = (int)(count - high * range);
  swCounter_[channel] = (int)high;
  lastTop_[channel] = low >> (bitCount_ - topBitCount_);
  return low;
}
