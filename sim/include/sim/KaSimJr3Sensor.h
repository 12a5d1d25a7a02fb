#ifndef KA_SIM_JR3_SENSOR_H
#define KA_SIM_JR3_SENSOR_H

// A simulated JR3 six-axis sensor with the signal processor of its receiver
// input: the data memory of 16-bit words that a receiver card (ISA or PCI)
// gives access to.
//
// Data memory (word addresses), as the sensor maintains it:
//   0x80..0x85  full scales of the six axes (signed; settable)
//   0x90 + 8n   filter block n (n = 0..6), six signed words: a word of 2^14 is
//               the full scale. Block 0 is unfiltered; block n >= 1 is a
//               first-order low-pass whose gain per sample is 4^-n.
//   0xC8..0xCD  derivative of the block whose address is in 0xE2: the change
//               of that block over the last rate-divisor samples, recomputed
//               every rate-divisor samples
//   0xE2        address of the block to differentiate (0x90 after power-on)
//   0xE3        rate divisor (1 after power-on; 0 counts as 1)
//   0xE7        command word: 0x0800 zeroes the sensor (the present load reads
//               as zero from then on); the sensor clears the word when done
//   0xEE        error count; 0xF0 warnings: bit n set while axis n saturates;
//               0xF1 errors
// Words outside 0..0xFF read 0 and ignore writes.
//
// The owner (a test, the simulated wrist) gives the six-axis input with
// setLoad(): forces in N and moments in N·m, or the six accelerations for an
// accelerometer. Each call is one sample of the sensor.
class KaSimJr3Sensor {
public:
  KaSimJr3Sensor();

  void setFullScales(const short fullScales[6]);
  void setLoad(const float load[6]);
  const float* load() const { return load_; }
  // A fault seen by the sensor: sets the error bits and counts one error.
  void signalError(unsigned short bits);
  // Faults. Saturated: every axis is driven past its range from the next
  // sample on (full-scale words with the load's sign, every saturation
  // warning bit set). Silent: the sensor no longer answers; every word reads
  // 0 and writes are lost.
  void setSaturated(bool on) { saturated_ = on; }
  bool saturated() const { return saturated_; }
  void setSilent(bool on) { silent_ = on; }
  bool silent() const { return silent_; }

  unsigned short read(int address) const;
  void write(int address, unsigned short value);

  enum { KA_SIM_JR3_WORDS = 0x100 };

private:
  void sample();
  // The filter blocks' words and the warnings from the filters' states:
  // done when a word is read or written after samples changed them
  // (stale_), so that samples nobody reads cost no rounding.
  void publish() const;
  int present(int axis) const;  // the load in counts, before the zero offset

  mutable unsigned short mem_[KA_SIM_JR3_WORDS];
  mutable bool stale_;  // the filters changed since the last publish()
  float load_[6];
  int offset_[6];        // counts subtracted since the last zeroing
  double filter_[7][6];  // block states in counts
  int snapshot_[6];      // source block at the last derivative update
  int sinceDerivative_;  // samples since the last derivative update
  bool saturated_;
  bool silent_;
};

#endif
