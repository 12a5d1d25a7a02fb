#ifndef KA_FORCE_SENSOR_JR3_H
#define KA_FORCE_SENSOR_JR3_H

#include "driver/KaForceSensorIntf.h"
#include "driver/KaJr3Reading.h"

// A JR3 six-axis sensor, seen through its data memory of 16-bit words.
//
// This layer knows what every word means and how a raw word becomes newtons
// or newton-metres (word * 2^-14 * the channel's full scale, so a word of
// 2^14 is the full scale). It reaches the words only through readJr3() and
// writeJr3(), which a receiver card (ISA or PCI) implements.
//
// The sensor zeroes itself (zero() sends its zeroing command), so bias_ is
// not used. Reads have no error path: sensor faults show only in the error
// count, warning and error words. The rate divisor and the derivative block
// live in the sensor and persist across objects.
//
// Full scales must have been read (initialize()) before the first reading.
class KaForceSensorJr3 : public KaForceSensorIntf {
public:
  KaForceSensorJr3();
  ~KaForceSensorJr3() override;

  // Filter 0 of all six channels; always 1.
  int values(float* v) override;
  // Sends the zeroing command: the sensor reports its present load as zero
  // from now on. Always 1.
  int zero() override;
  // One channel of filter 0. A channel outside 0..5 returns 0 and leaves out
  // unchanged.
  int value(int channel, float& out) override;
  // The JR3 family states no limit: both return -1.0.
  float forceMax() override;
  float torqueMax() override;

  // The six channels of filter block `filter` (0 = unfiltered, 1..6 the
  // sensor's low-pass filters). The caller keeps filter within 0..6.
  virtual KaJr3Reading getForces(int filter);
  // Selects filter block `filter` for the sensor's differentiator and reads
  // the six derivatives it produces (per rate-divisor period).
  virtual KaJr3Reading getDerivativeForces(int filter);
  virtual unsigned short getRateDivisor();
  virtual void setRateDivisor(unsigned int divisor);
  virtual unsigned short getErrorCount();
  virtual unsigned short getSaturationWarning();
  virtual unsigned short getErrorMessages();
  // Zeroes the sensor, then reads the full scales.
  virtual void initialize();
  // One word of the sensor's data memory (word address), zero-extended.
  virtual unsigned short readJr3(int address) = 0;
  // Writes the low 16 bits of data to a word of the sensor's data memory.
  virtual void writeJr3(int address, int data) = 0;

  // Reads the six full-scale words into fullScale_.
  void getFullScales();

protected:
  float scaled(unsigned short word, int channel) const;

  float fullScale_[8];  // Fx..Mz as the sensor reports them; 6 and 7 unused
};

#endif
