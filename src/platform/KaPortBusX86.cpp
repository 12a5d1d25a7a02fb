/*
 * Performs port access with the processor's own in and out instructions, and offers hooks that ask
 * the kernel for the right to use them. That right has to be obtained first, through iopl() or
 * ioperm(); without it the instructions fault.
 */
#include "platform/KaPortBusX86.h"

#include <stdio.h>
#include <sys/io.h>

unsigned char KaPortBusX86::in8(unsigned short port) {
  unsigned char v;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(v) : "Nd"(port));
  return v;
}

unsigned short KaPortBusX86::in16(unsigned short port) {
  unsigned short v;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(v) : "Nd"(port));
  return v;
}

void KaPortBusX86::out8(unsigned short port, unsigned char value) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

void KaPortBusX86::out16(unsigned short port, unsigned short value) {
  __asm__ __volatile__("outw %w0, %w1" : : "a"(value), "Nd"(port));
}

namespace {

// Returns 1 on success, where iopl() returns 0.
int x86IoPrivilege() {
  if (iopl(3) != 0) {
    perror("KaPortIO: can't obtain I/O privilege");
    return 0;
  }
  return 1;
}

unsigned long x86MapDeviceIo(unsigned long length, unsigned long base) {
  // base is checked first so that 0x10000 - base can't wrap: base 0xFFFF admits length 1 but not
  // 2.
  if (length == 0 || base > 0xFFFF || length > 0x10000 - base) {
    fprintf(stderr, "KaPortIO: can't map device I/O: ports 0x%lx+%lu out of range\n", base, length);
    return KA_MAP_DEVICE_FAILED;
  }
  if (ioperm(base, length, 1) != 0) {
    perror("KaPortIO: can't map device I/O");
    return KA_MAP_DEVICE_FAILED;
  }
  return base;
}

const KaPortAccessHooks x86Hooks_G = {x86IoPrivilege, x86MapDeviceIo};

}  // namespace

const KaPortAccessHooks* KaPortBusX86::accessHooks() { return &x86Hooks_G; }
