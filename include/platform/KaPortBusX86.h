#ifndef KA_PORT_BUS_X86_H
#define KA_PORT_BUS_X86_H

#include "platform/KaPortBus.h"
#include "platform/KaPortIO.h"

// The real port bus: x86 in/out instructions on Linux, for a PC that carries
// the boards. A program gets it as its default bus by linking the x86 backend
// (target ka_backend_x86); a tool may also make one and install it with
// kaSetPortBus().
//
// An access faults (SIGSEGV) unless the thread holds I/O privilege for the
// port: kaIoPrivilege() (iopl) for every port, or kaMapDeviceIo() (ioperm) for
// a window. Both need CAP_SYS_RAWIO; a refusal is reported through perror and
// the call returns its failure value.
class KaPortBusX86 : public KaPortBus {
public:
  unsigned char in8(unsigned short port) override;
  unsigned short in16(unsigned short port) override;
  void out8(unsigned short port, unsigned char value) override;
  void out16(unsigned short port, unsigned short value) override;

  // Privilege and mapping through the kernel (iopl(3), ioperm).
  static const KaPortAccessHooks* accessHooks();
};

#endif
