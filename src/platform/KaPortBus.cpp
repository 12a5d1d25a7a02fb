#include "platform/KaPortBus.h"
#include "platform/KaPortIO.h"

namespace {
KaPortBus* bus_G = nullptr;
const KaPortAccessHooks* hooks_G = nullptr;
}

void kaSetPortBus(KaPortBus* bus) { bus_G = bus; }

KaPortBus* kaPortBus() {
  if (bus_G == nullptr) bus_G = kaDefaultPortBus();
  return bus_G;
}

void kaSetPortAccessHooks(const KaPortAccessHooks* hooks) { hooks_G = hooks; }

int kaIoPrivilege() {
  kaPortBus();  // the default backend installs its hooks when first taken
  return (hooks_G && hooks_G->ioPrivilege) ? hooks_G->ioPrivilege() : 1;
}

unsigned long kaMapDeviceIo(unsigned long length, unsigned long base) {
  kaPortBus();
  return (hooks_G && hooks_G->mapDeviceIo) ? hooks_G->mapDeviceIo(length, base) : base;
}
