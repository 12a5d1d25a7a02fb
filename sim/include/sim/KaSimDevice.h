#ifndef KA_SIM_DEVICE_H
#define KA_SIM_DEVICE_H

// A simulated board or sensor on the simulated ISA bus.
//
// A device model claims a range of ports on a KaSimBus and answers the
// accesses that fall in it, as the hardware would: with its own registers and
// state machines, written from the board's register map. The bus passes the
// absolute port number.
//
// The models keep their own register names, constants and arithmetic and
// share none with the drivers, on purpose: a driver that writes the wrong
// command word or scales a count wrongly then disagrees with the model in a
// test, where a shared constant would carry the mistake into both.
//
// 16-bit accesses default to two 8-bit accesses, low byte at the port and
// high byte at the port + 1, as an 8-bit ISA device sees them; a 16-bit
// device overrides in16/out16.
class KaSimDevice {
public:
  virtual ~KaSimDevice() {}
  virtual unsigned char in8(unsigned short port) = 0;
  virtual void out8(unsigned short port, unsigned char value) = 0;
  virtual unsigned short in16(unsigned short port) {
    unsigned short lo = in8(port);
    unsigned short hi = in8((unsigned short)(port + 1));
    return (unsigned short)(lo | (hi << 8));
  }
  virtual void out16(unsigned short port, unsigned short value) {
    out8(port, (unsigned char)(value & 0xFF));
    out8((unsigned short)(port + 1), (unsigned char)(value >> 8));
  }
};

#endif
