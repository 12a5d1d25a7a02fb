#ifndef KA_FILTER_H
#define KA_FILTER_H

class KaVector;

// A filtered differentiator over one channel per element of a KaVector: fed
// one sample per tick, it returns for every channel a smoothed time
// derivative of that channel.
//
// Each channel is the bilinear (trapezoidal) discretisation of
//   H(s) = w s / (s + w),   w = 2 pi cutoff  (rad/s),
// a derivative followed by a first-order low-pass whose corner sits at
// `cutoff` hertz. With the cut-off 16.0 the corner is at 16 Hz (about
// 100.5 rad/s): position noise above it is attenuated at 20 dB per decade
// and the derivative of a slower motion passes with a lag of about
// 1 / (2 pi 16) s = 10 ms. The output is in input units per second.
//
// Use: init_dLowPass once (it allocates; the number of channels is the size
// of `initial`), then filt once per tick (no allocation). Not thread-safe.
class Filter {
public:
  Filter();
  ~Filter();

  // Prepares the filter: `initial` holds the input value each channel is
  // taken to have had before the first sample (the derivative starts at 0),
  // `rate` is the sampling rate in samples per second and `cutoff` the corner
  // frequency in hertz. Returns 1, or 0 (filter unusable) when `initial`
  // is empty or rate or cutoff is not positive. A corner above about
  // rate / pi makes the output ring from tick to tick.
  int init_dLowPass(const KaVector& initial, float rate, float cutoff);

  // One step: `in` holds this tick's samples, `out` receives the filtered
  // derivatives. Both must have the filter's channel count. Returns 1, or 0
  // (out untouched) when the filter was not prepared.
  int filt(const KaVector& in, KaVector& out);

  int channels() const { return n_; }

private:
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  int n_;
  double k_;     // gain on the input difference
  double b_;     // pole of the output recursion
  float* xOld_;  // previous input, per channel
  float* yOld_;  // previous output, per channel
};

#endif
