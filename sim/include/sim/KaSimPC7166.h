#ifndef KA_SIM_PC7166_H
#define KA_SIM_PC7166_H

#include "sim/KaSimBus.h"
#include "sim/KaSimDevice.h"

// The simulated PC7166 counter card: two 24-bit quadrature counters, each
// behind an 8-bit data port (0x300 + 2*ch) and an 8-bit control port
// (0x301 + 2*ch), on a simulated bus.
//
// Each counter has a preset register, an output latch and a byte pointer
// shared by both: data-port writes fill the preset register and data-port
// reads take the output latch, one byte at a time, least significant first,
// the pointer stepping 0, 1, 2, 0, ...
//
// Control-port writes, by their top two bits:
//   00 master control, any combination of: 0x01 byte pointer to the low
//      byte, 0x02 counter -> output latch, 0x04 counter to 0, 0x08 preset
//      register -> counter, 0x20 master reset (counter, preset, latch,
//      pointer and the setup registers to 0)
//   01 input setup, 10 output setup, 11 quadrature mode: stored, shown by
//      setupRegister()
// A control-port read gives 0 (no flags raised).
//
// Owner side (a test, the simulated gripper or base): the methods below.
class KaSimPC7166 : public KaSimDevice {
public:
  enum { kBase = 0x300, kPorts = 4, kChannels = 2 };

  // Attaches to `bus` (ports 0x300..0x303) with every register 0; attached()
  // is 0 when the ports were taken. Detaches when destroyed.
  explicit KaSimPC7166(KaSimBus& bus);
  ~KaSimPC7166() override;
  int attached() const { return attached_; }

  void setCount(int channel, int count);   // counter = count mod 2^24
  void addCounts(int channel, int delta);  // counter moves by delta, wrapping
  int count(int channel) const;            // 0..0xFFFFFF
  int latch(int channel) const;            // output latch, 0..0xFFFFFF
  int bytePointer(int channel) const { return pointer_[channel]; }
  // Setup register 1 (input), 2 (output) or 3 (quadrature) as last written,
  // with its select bits.
  int setupRegister(int channel, int which) const { return setup_[channel][which]; }

  unsigned char in8(unsigned short port) override;
  void out8(unsigned short port, unsigned char value) override;

private:
  KaSimPC7166(const KaSimPC7166&) = delete;
  KaSimPC7166& operator=(const KaSimPC7166&) = delete;

  void command(int channel, unsigned char value);

  KaSimBus& bus_;
  int attached_;
  unsigned counter_[kChannels];
  unsigned preset_[kChannels];
  unsigned latch_[kChannels];
  int pointer_[kChannels];
  int setup_[kChannels][4];
};

#endif
