#ifndef TRC_RIG_H
#define TRC_RIG_H

#include <gtest/gtest.h>

#include "platform/KaPortBus.h"
#include "sim/KaSimBus.h"
#include "sim/KaSimPC7166.h"
#include "sim/KaSimTRCCard.h"
#include "sim/KaSimTime.h"

// A bench of our own: a fresh simulated bus carrying both cards, installed
// as the bus in use, and unpaced simulated time so that driver sleeps cost
// nothing and can be measured.
class TrcRig : public ::testing::Test {
protected:
  TrcRig() : trc(bus), pc(bus) {}

  void SetUp() override {
    ASSERT_EQ(trc.attached(), 1);
    ASSERT_EQ(pc.attached(), 1);
    saved_ = kaPortBus();
    kaSetPortBus(&bus);
    time.setPaced(false);
    time.install();
  }
  void TearDown() override {
    time.uninstall();
    kaSetPortBus(saved_);
  }

  // The accesses made by f, in order.
  template <class F>
  std::vector<KaSimAccess> traceOf(F f) {
    bus.clearTrace();
    bus.traceOn();
    f();
    bus.traceOff();
    return bus.trace();
  }

  KaSimBus bus;
  KaSimTRCCard trc;
  KaSimPC7166 pc;
  KaSimTime time;

private:
  KaPortBus* saved_ = nullptr;
};

inline KaSimAccess in8(unsigned short p, unsigned short v) { return {KaSimAccess::IN8, p, v}; }
inline KaSimAccess in16(unsigned short p, unsigned short v) { return {KaSimAccess::IN16, p, v}; }
inline KaSimAccess out8(unsigned short p, unsigned short v) { return {KaSimAccess::OUT8, p, v}; }
inline KaSimAccess out16(unsigned short p, unsigned short v) { return {KaSimAccess::OUT16, p, v}; }

#endif
