#ifndef KA_DAC_TRC_H
#define KA_DAC_TRC_H

#include <vector>

#include "driver/KaDriverIntf.h"

// The eight 12-bit analog outputs of the TRC interface card (ports 0x230 to
// 0x23E), -10 V to +10 V, which drive the joint amplifiers.
//
// value(channel, volts) sets one output: volts outside -10..+10 are limited
// silently and the limited value is written back into the caller's variable.
// The outputs invert: -10 V is the top code 0xFFF, +10 V the bottom code 0.
// Each channel's code includes that channel's measured output offset.
// After construction and after zero() every output sits at 0 V.
//
// One write is one port access with no allocation (servo path). The
// constructor obtains I/O privilege for the calling thread; use the driver
// on that thread. flag() is 0 when privilege or the port window was refused.
class KaDACTRC : public KaDriverIntf {
public:
  KaDACTRC();
  ~KaDACTRC() override;

  // Every output to 0 V; 0 at the first channel that fails, else 1.
  int zero() override;
  // Sets output `channel` (0..7) to `volts`, limited to +-10 V in place.
  int value(int channel, float& volts) override;

  // The 12-bit code for `volts` on `channel`, limited to 0..0xFFF.
  int VoltsToBits(int channel, float volts);
  // The port of a channel's output register.
  int ChannelToAddress(int channel);
  // Writes code & 0xFFF as a word to `port`; 1 when the code fitted in 12 bits.
  int WriteValue(int port, unsigned code);

private:
  KaDACTRC(const KaDACTRC&) = delete;
  KaDACTRC& operator=(const KaDACTRC&) = delete;

  std::vector<float> offsets_;  // volts, one per channel
};

#endif
