/*
 * Gives port access to the 16-bit words of a simulated sensor: offsets 0 and 1 hold the word
 * address, and the higher ones reach the word at that address. The address does not advance by
 * itself.
 */
#include "sim/KaSimJr3ISA.h"

KaSimJr3ISA::KaSimJr3ISA(unsigned short base) : base_(base), address_(0), dataLow_(0) {}

unsigned char KaSimJr3ISA::in8(unsigned short port) {
  switch (port - base_) {
    case 0:
      return (unsigned char)(address_ & 0xFF);
    case 1:
      return (unsigned char)(address_ >> 8);
    case 2:
      return (unsigned char)(sensor_.read(address_) & 0xFF);
    default:
      return (unsigned char)(sensor_.read(address_) >> 8);
  }
}

void KaSimJr3ISA::out8(unsigned short port, unsigned char value) {
  switch (port - base_) {
    case 0:
      address_ = (unsigned short)((address_ & 0xFF00) | value);
      break;
    case 1:
      address_ = (unsigned short)((address_ & 0x00FF) | (value << 8));
      break;
    case 2:
      dataLow_ = value;
      break;
    default:
      // The high byte completes the word, so the low byte must be written first: 0x34, then 0x12,
      // stores 0x1234 in one sensor write.
      sensor_.write(address_, (unsigned short)(dataLow_ | (value << 8)));
      break;
  }
}

unsigned short KaSimJr3ISA::in16(unsigned short port) {
  if (port - base_ >= 2) return sensor_.read(address_);
  return address_;
}

void KaSimJr3ISA::out16(unsigned short port, unsigned short value) {
  if (port - base_ >= 2)
    sensor_.write(address_, value);
  else
    address_ = value;
}
