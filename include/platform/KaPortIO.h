#ifndef KA_PORT_IO_H
#define KA_PORT_IO_H

#include "platform/KaPortBus.h"

// Port access for drivers, in place of the operating system's I/O calls.
//
// A driver obtains I/O privilege for its thread and maps its port window
// before its first access, then reads and writes through the bus in use.
// On the simulated bus privilege and mapping always succeed; on the real
// x86 backend they ask the kernel (iopl/ioperm) and report a refusal
// through perror.

// Obtains I/O privilege for the calling thread. 1 on success, 0 on failure.
int kaIoPrivilege();

// Maps `length` ports from `base`; returns the handle to pass to the access
// functions (the base port itself on x86), or KA_MAP_DEVICE_FAILED.
#define KA_MAP_DEVICE_FAILED ((unsigned long)-1)
unsigned long kaMapDeviceIo(unsigned long length, unsigned long base);

inline unsigned char kaIn8(unsigned long port) { return kaPortBus()->in8((unsigned short)port); }
inline unsigned short kaIn16(unsigned long port) { return kaPortBus()->in16((unsigned short)port); }
inline void kaOut8(unsigned long port, unsigned char v) { kaPortBus()->out8((unsigned short)port, v); }
inline void kaOut16(unsigned long port, unsigned short v) { kaPortBus()->out16((unsigned short)port, v); }

// Backend hooks for privilege and mapping. A backend installs its own when
// its default bus is first taken (the two operations take it first, so the
// backend the program links decides, whatever bus is in use); without hooks
// both operations succeed. A test may install hooks of its own, for instance
// to refuse privilege; nullptr removes them.
struct KaPortAccessHooks {
  int (*ioPrivilege)();
  unsigned long (*mapDeviceIo)(unsigned long length, unsigned long base);
};
void kaSetPortAccessHooks(const KaPortAccessHooks* hooks);

#endif
