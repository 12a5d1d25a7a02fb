/*
 * Simulates 24-bit counters on the bus, with an even data port and an odd command port per
 * channel. Data reads come from a latch that a command fills, so the three bytes belong to one
 * count even if the counter moves meanwhile. Data writes go to a preset that another command loads
 * into the counter.
 */
#include "sim/KaSimPC7166.h"

namespace {
const unsigned kMask24 = 0xFFFFFF;
}

KaSimPC7166::KaSimPC7166(KaSimBus& bus) : bus_(bus), attached_(0) {
  for (int ch = 0; ch < kChannels; ch++) {
    counter_[ch] = preset_[ch] = latch_[ch] = 0;
    pointer_[ch] = 0;
    for (int r = 0; r < 4; r++) setup_[ch][r] = 0;
  }
  attached_ = bus_.attach(this, kBase, kPorts);
}

KaSimPC7166::~KaSimPC7166() {
  if (attached_) bus_.detach(this);
}

void KaSimPC7166::setCount(int channel, int count) { counter_[channel] = (unsigned)count & kMask24; }

void KaSimPC7166::addCounts(int channel, int delta) {
  // Wraps at 24 bits: 0 plus -1 gives 0xFFFFFF, which count() returns as 16777215.
  counter_[channel] = (counter_[channel] + (unsigned)delta) & kMask24;
}

int KaSimPC7166::count(int channel) const { return (int)counter_[channel]; }

int KaSimPC7166::latch(int channel) const { return (int)latch_[channel]; }

unsigned char KaSimPC7166::in8(unsigned short port) {
  int ch = (port - kBase) / 2;
  if ((port - kBase) & 1) return 0;
  int shift = 8 * pointer_[ch];
  // Reads and writes share this byte pointer, low byte first, so a transfer should start with a
  // pointer reset.
  pointer_[ch] = (pointer_[ch] + 1) % 3;
  return (unsigned char)((latch_[ch] >> shift) & 0xFF);
}

void KaSimPC7166::out8(unsigned short port, unsigned char value) {
  int ch = (port - kBase) / 2;
  if ((port - kBase) & 1) {
    command(ch, value);
    return;
  }
  int shift = 8 * pointer_[ch];
  preset_[ch] = (preset_[ch] & ~(0xFFu << shift)) | ((unsigned)value << shift);
  pointer_[ch] = (pointer_[ch] + 1) % 3;
}

void KaSimPC7166::command(int ch, unsigned char value) {
  int select = value >> 6;
  if (select != 0) {
    setup_[ch][select] = value;
    return;
  }
  if (value & 0x20) {
    counter_[ch] = preset_[ch] = latch_[ch] = 0;
    pointer_[ch] = 0;
    for (int r = 0; r < 4; r++) setup_[ch][r] = 0;
  }
  // One value can carry several actions, done in this order: 0x03 resets the pointer and latches
  // the count.
  if (value & 0x01) pointer_[ch] = 0;
  if (value & 0x02) latch_[ch] = counter_[ch];
  if (value & 0x04) counter_[ch] = 0;
  if (value & 0x08) counter_[ch] = preset_[ch];
}
