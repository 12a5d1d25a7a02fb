#include "platform/KaPortBus.h"

#include <atomic>

#include "platform/KaPortIO.h"

namespace {
// Read by every port access of every thread (the servo thread, a stall
// watchdog powering the arm down, a signal handler replaying a stop), set by
// whoever installs a bus: an atomic pointer, lock-free, so a signal handler
// may read it too.
std::atomic<KaPortBus*> bus_G(nullptr);
static_assert(std::atomic<KaPortBus*>::is_always_lock_free, "the port bus is read by signal handlers");
const KaPortAccessHooks* hooks_G = nullptr;
}  // namespace

void kaSetPortBus(KaPortBus* bus) { bus_G.store(bus, std::memory_order_release); }

KaPortBus* kaPortBus() {
  KaPortBus* bus = bus_G.load(std::memory_order_acquire);
  if (bus) return bus;
  // The backend's bus, unless another thread installed one meanwhile.
  KaPortBus* fallback = kaDefaultPortBus();
  if (bus_G.compare_exchange_strong(bus, fallback, std::memory_order_acq_rel, std::memory_order_acquire))
    return fallback;
  return bus;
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
