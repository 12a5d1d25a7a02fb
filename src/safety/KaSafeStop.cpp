/*
 * Records the port writes that power the arm off and zero its torques, for replay without the
 * driver. capture() runs the driver through a recorder that also passes the writes on, so the arm
 * really is powered off at that point. apply() repeats the kept writes in order on the same bus.
 */
#include "safety/KaSafeStop.h"

#include "driver/KaIPBoardIntf.h"
#include "platform/KaPortBus.h"

// Passes every access on to the bus behind it and keeps the writes.
class KaSafeStopRecorder : public KaPortBus {
public:
  KaSafeStopRecorder(KaSafeStop& stop, KaPortBus* behind) : stop_(stop), behind_(behind), overflow_(0) {}
  unsigned char in8(unsigned short port) override { return behind_->in8(port); }
  unsigned short in16(unsigned short port) override { return behind_->in16(port); }
  void out8(unsigned short port, unsigned char value) override {
    keep(port, value, 0);
    behind_->out8(port, value);
  }
  void out16(unsigned short port, unsigned short value) override {
    keep(port, value, 1);
    behind_->out16(port, value);
  }
  int overflow() const { return overflow_; }

private:
  // Writes past kCapacity still reach the bus but are not kept, and overflow_ then makes capture()
  // return 0.
  void keep(unsigned short port, unsigned short value, int wide) {
    if (stop_.count_ >= KaSafeStop::kCapacity) {
      overflow_ = 1;
      return;
    }
    KaSafeStop::Write& w = stop_.writes_[stop_.count_++];
    w.port = port;
    w.value = value;
    w.wide = wide;
  }
  KaSafeStop& stop_;
  KaPortBus* behind_;
  int overflow_;
};

int KaSafeStop::capture(KaIPBoardIntf& arm) {
  count_ = 0;
  bus_ = kaPortBus();
  KaSafeStopRecorder recorder(*this, bus_);
  kaSetPortBus(&recorder);
  float zero[kZeroTorques] = {0};
  arm.powerOff();
  arm.jointForce(zero);
  // The recorder lives on this stack frame, so the former bus must be back before returning.
  kaSetPortBus(bus_);
  return recorder.overflow() ? 0 : 1;
}

void KaSafeStop::apply() const {
  if (!bus_) return;
  for (int i = 0; i < count_; i++) {
    const Write& w = writes_[i];
    if (w.wide)
      bus_->out16(w.port, w.value);
    else
      bus_->out8(w.port, static_cast<unsigned char>(w.value));
  }
}
