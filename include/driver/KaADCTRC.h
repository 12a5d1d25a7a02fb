#ifndef KA_ADC_TRC_H
#define KA_ADC_TRC_H

#include <memory>

#include "driver/KaDriverIntf.h"

class KaUtility;

// While the converter's busy bit stays set, WaitForStatusBit sleeps
// KA_ADC_WAIT_STEP_US microseconds between status reads, at most
// KA_ADC_WAIT_STEPS times (one second in all), then gives up.
enum { KA_ADC_WAIT_STEP_US = 10000, KA_ADC_WAIT_STEPS = 100 };

// What ReadValue returns when the converter never finished: outside the
// 0..5 V range of any real reading.
constexpr float KA_ADC_BUSY_VOLTS = -1.0f;

// The eight 8-bit analog inputs of the TRC interface card, 0 to 5 V.
//
// One reading selects the multiplexer channel, pulses the converter's reset
// line, starts a conversion, waits for the busy bit to clear (sleeping in
// 10 ms steps) and reads the result byte. It sleeps, so it does not belong in
// the servo loop.
//
// The card's discrete-output register cannot be read back; its value lives in
// a shadow integer owned by whoever owns the card (the TRC board aggregate).
// The driver keeps a reference to that integer, which must outlive it, and
// changes only its ADC-reset bit (bit 14).
//
// value() returns 1 and volts in 0..5 after a good conversion; 0 when the
// reset pulse could not be written (the shadow does not fit in 16 bits) or
// the converter stayed busy (reported once on standard output until a
// conversion succeeds again). The constructor obtains I/O privilege for the
// calling thread; flag() is 0 when that, the port window or the first reset
// pulse failed.
class KaADCTRC : public KaDriverIntf {
public:
  explicit KaADCTRC(int& discreteOut);
  ~KaADCTRC() override;

  // Pulses the converter's reset line; 1 on success.
  int zero() override;
  // One conversion of input `channel` (0..7), in volts.
  int value(int channel, float& v) override;

  // One conversion of input `channel`: volts 0..5; 0.0 when the channel
  // could not be selected or the reset pulse failed; KA_ADC_BUSY_VOLTS when
  // the converter stayed busy.
  float ReadValue(int channel);

  // The steps of ReadValue, usable one by one; each returns 1 on success.
  int SelectMuxChannel(int channel);
  int ResetDiscreteBit();
  int TriggerToRead();
  // 1 once the busy bit is clear, 0 when it stayed set (see above).
  int WaitForStatusBit();

private:
  KaADCTRC(const KaADCTRC&) = delete;
  KaADCTRC& operator=(const KaADCTRC&) = delete;

  int Convert(int channel, float& volts);

  std::unique_ptr<KaUtility> util_;
  int& discreteOut_;
  int busyReported_;  // the stuck converter was reported since the last good conversion
};

#endif
