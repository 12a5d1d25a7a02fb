#ifndef KA_SIM_BUS_H
#define KA_SIM_BUS_H

#include <string>
#include <vector>

#include "platform/KaPortBus.h"
#include "sim/KaSimDevice.h"
#include "sim/KaSimLock.h"

// One port access as the simulated bus saw it.
struct KaSimAccess {
  enum Kind { IN8, IN16, OUT8, OUT16 };
  Kind kind;
  unsigned short port;
  unsigned short value;  // the value read or written

  bool operator==(const KaSimAccess& o) const { return kind == o.kind && port == o.port && value == o.value; }
};

// The simulated ISA bus: port space 0..0xFFFF on which device models claim
// port ranges. An unclaimed port reads as a floating bus (all ones) and
// ignores writes.
//
// A test can switch the access trace on to assert the exact sequence of port
// accesses a driver makes. Tracing allocates; it is off by default.
//
// The bus does not own its devices.
class KaSimBus : public KaPortBus {
public:
  KaSimBus();

  // Claims `count` ports from `first` for the device. 1 on success; 0 when
  // the range leaves the port space or overlaps a range already claimed.
  int attach(KaSimDevice* device, unsigned short first, unsigned int count);
  // Releases every port the device claimed.
  void detach(const KaSimDevice* device);
  // The device on a port, or nullptr.
  KaSimDevice* deviceAt(unsigned short port) const { return map_[port]; }

  // A lock every access takes (null: none, the default). A rig shares its
  // own with its time's steps, so that a thread other than the one that
  // drives the time (a stall watchdog powering the arm down) never writes a
  // device in the middle of a step.
  void setLock(KaSimLock* lock) { lock_ = lock; }

  void traceOn() { tracing_ = true; }
  void traceOff() { tracing_ = false; }
  void clearTrace() { trace_.clear(); }
  const std::vector<KaSimAccess>& trace() const { return trace_; }

  unsigned char in8(unsigned short port) override;
  unsigned short in16(unsigned short port) override;
  void out8(unsigned short port, unsigned char value) override;
  void out16(unsigned short port, unsigned short value) override;

private:
  KaSimBus(const KaSimBus&) = delete;
  KaSimBus& operator=(const KaSimBus&) = delete;

  void record(KaSimAccess::Kind kind, unsigned short port, unsigned short value) {
    if (tracing_) trace_.push_back(KaSimAccess{kind, port, value});
  }

  std::vector<KaSimDevice*> map_;  // one slot per port; the devices are not owned
  KaSimLock* lock_;
  bool tracing_;
  std::vector<KaSimAccess> trace_;
};

// The process-wide simulated bus: the default bus of every program linked
// against the simulated backend.
KaSimBus& kaSimBus();

// Readable dump of a trace, one access a line ("out16 0x22e 0x4000"), for
// test failure messages.
std::string kaSimTraceText(const std::vector<KaSimAccess>& trace);

#endif
