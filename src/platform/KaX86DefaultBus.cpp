// Compiled into every program linked against the x86 backend: the real port
// instructions are the bus in use from the start, and privilege and mapping
// go to the kernel.
#include "platform/KaPortBusX86.h"
#include "platform/KaArmInterfaceCheck.h"
#include "platform/KaStallClock.h"
#include "platform/KaStallLimit.h"

KaPortBus* kaDefaultPortBus() {
  static KaPortBusX86 bus;
  // Once only, so that hooks a tool installs later stay in force.
  static const bool hooked = (kaSetPortAccessHooks(KaPortBusX86::accessHooks()), true);
  (void)hooked;
  return &bus;
}

// A real arm moves on while its program is stuck.
long long kaDefaultStallLimitNs() { return KA_REAL_ARM_STALL_LIMIT_NS; }
int kaPlantWaitsForProgram() { return 0; }

// The real boards answer for themselves: the arm interface finds them or
// reports that it did not.
int kaBackendTakesArmInterface(KaIPBoardIntf*) { return 1; }
