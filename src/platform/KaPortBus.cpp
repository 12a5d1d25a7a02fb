#include "platform/KaPortBus.h"
#include "platform/KaPortIO.h"

namespace {
KaPortBus* bus_G = nullptr;
const KaPortAccessHooks* hooks_G = nullptr;
}  // namespace

void kaSetPortBus(KaPortBus* bus) { bus_G = bus; }

KaPortBus* kaPortBus() {
  if (bus_G == nullptr) bus_G = kaDefaultPortBus();
  return bus_G;
}

void kaSetPortAccessHooks(const KaPortAccessHooks* hooks) { hooks_G = hooks; }

// Privilege and mapping belong to the platform the program was built for,
// whatever bus is in use: the backend installs its hooks when its default bus
// is first taken.
int kaIoPrivilege() {
  kaDefaultPortBus();
  return (hooks_G && hooks_G->ioPrivilege) ? hooks_G->ioPrivilege() : 1;
}

unsigned long kaMapDeviceIo(unsigned long length, unsigned long base) {
  kaDefaultPortBus();
  return (hooks_G && hooks_G->mapDeviceIo) ? hooks_G->mapDeviceIo(length, base) : base;
}
