#ifndef KA_PORT_BUS_H
#define KA_PORT_BUS_H

// The seam between the drivers and the hardware.
//
// Every driver reaches its I/O ports only through the bus in use, kaPortBus().
// Which bus that is at start-up is decided when the program is linked, never
// at run time:
//   - a program built for the real platform links the x86 backend
//     (target ka_backend_x86): the bus executes real in/out instructions;
//   - a program built against the simulator links the simulated backend
//     (target ka_backend_sim): the bus is the process-wide simulated ISA bus,
//     on which simulated boards claim their port ranges.
// Test programs link only the simulated backend, so a test can never execute
// a real port instruction. A program, test or tool may install a bus of its
// own (one that records, injects faults or models a device) with
// kaSetPortBus(); the drivers do not change.
//
// One access is one virtual call through one pointer: a servo tick makes
// about twenty of them.
class KaPortBus {
public:
  virtual ~KaPortBus() {}
  virtual unsigned char in8(unsigned short port) = 0;
  virtual unsigned short in16(unsigned short port) = 0;
  virtual void out8(unsigned short port, unsigned char value) = 0;
  virtual void out16(unsigned short port, unsigned short value) = 0;
};

void kaSetPortBus(KaPortBus* bus);  // the bus every driver uses from now on
KaPortBus* kaPortBus();             // the bus in use

// Defined by the backend the program links (ka_backend_x86 or ka_backend_sim):
// the bus in use until someone calls kaSetPortBus().
KaPortBus* kaDefaultPortBus();

#endif
