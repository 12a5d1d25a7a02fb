// Compiled into every program linked against the simulated backend: the
// process-wide simulated bus is the bus in use from the start.
#include "platform/KaPortBus.h"
#include "sim/KaSimBus.h"

KaPortBus* kaDefaultPortBus() { return &kaSimBus(); }
