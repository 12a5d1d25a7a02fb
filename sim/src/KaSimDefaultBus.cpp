// Compiled into every program linked against the simulated backend: the
// process-wide simulated bus is the bus in use from the start.
#include "platform/KaPortBus.h"
#include "platform/KaArmInterfaceCheck.h"
#include "platform/KaStallClock.h"
#include "platform/KaStallLimit.h"
#include "sim/KaSimBus.h"

KaPortBus* kaDefaultPortBus() { return &kaSimBus(); }

// Simulated hardware waits for its program: only a long stall is a fault.
long long kaDefaultStallLimitNs() { return KA_SIMULATED_STALL_LIMIT_NS; }
int kaPlantWaitsForProgram() { return 1; }

// Every board is on the simulated bus: any arm interface finds its own.
int kaBackendTakesArmInterface(KaIPBoardIntf*) { return 1; }
