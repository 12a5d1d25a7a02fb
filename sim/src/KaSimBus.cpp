/*
 * Routes reads and writes on 0x10000 simulated I/O ports to the device attached at each one.
 * attach() and detach() fill and clear a table with one entry per port, and the in and out calls
 * look the port up there. Reads are recorded after the device answers, because the answer is the
 * value recorded; writes are recorded before the device gets them.
 */
#include "sim/KaSimBus.h"

#include <cstdio>

namespace {
const unsigned int kPortCount = 0x10000;
}

KaSimBus::KaSimBus() : map_(kPortCount, nullptr), lock_(nullptr), tracing_(false) {}

namespace {
// Holds the bus's lock, if it has one, for one access.
class KaSimBusAccess {
public:
  explicit KaSimBusAccess(KaSimLock* lock) : lock_(lock) {
    if (lock_) lock_->lock();
  }
  ~KaSimBusAccess() {
    if (lock_) lock_->unlock();
  }

private:
  KaSimLock* lock_;
};
}  // namespace

int KaSimBus::attach(KaSimDevice* device, unsigned short first, unsigned int count) {
  // Comparing with the room left avoids overflow in first + count: from 0xFFF8 there are 8 ports,
  // so a count of 9 is refused.
  if (device == nullptr || count == 0 || count > kPortCount - first) return 0;
  // The whole range is checked before any port is taken, so a refused attach leaves the map
  // unchanged.
  for (unsigned int p = first; p < first + count; ++p)
    if (map_[p] != nullptr) return 0;
  for (unsigned int p = first; p < first + count; ++p) map_[p] = device;
  return 1;
}

void KaSimBus::detach(const KaSimDevice* device) {
  for (unsigned int p = 0; p < kPortCount; ++p)
    if (map_[p] == device) map_[p] = nullptr;
}

unsigned char KaSimBus::in8(unsigned short port) {
  KaSimBusAccess access(lock_);
  KaSimDevice* d = map_[port];
  // A port with no device reads as all ones.
  unsigned char v = d ? d->in8(port) : 0xFF;
  record(KaSimAccess::IN8, port, v);
  return v;
}

unsigned short KaSimBus::in16(unsigned short port) {
  KaSimBusAccess access(lock_);
  KaSimDevice* d = map_[port];
  unsigned short v = d ? d->in16(port) : 0xFFFF;
  record(KaSimAccess::IN16, port, v);
  return v;
}

void KaSimBus::out8(unsigned short port, unsigned char value) {
  KaSimBusAccess access(lock_);
  record(KaSimAccess::OUT8, port, value);
  if (KaSimDevice* d = map_[port]) d->out8(port, value);
}

void KaSimBus::out16(unsigned short port, unsigned short value) {
  KaSimBusAccess access(lock_);
  record(KaSimAccess::OUT16, port, value);
  if (KaSimDevice* d = map_[port]) d->out16(port, value);
}

KaSimBus& kaSimBus() {
  static KaSimBus bus;
  return bus;
}

std::string kaSimTraceText(const std::vector<KaSimAccess>& trace) {
  static const char* names[] = {"in8", "in16", "out8", "out16"};
  std::string text;
  char line[64];
  for (const KaSimAccess& a : trace) {
    std::snprintf(line, sizeof line, "%s 0x%x 0x%x\n", names[a.kind], a.port, a.value);
    text += line;
  }
  return text;
}
