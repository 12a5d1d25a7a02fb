/*
 * Checks the simulated port bus: how it routes accesses to attached devices, which port claims it
 * refuses, and what its trace records. Most tests build a bus of their own, so claims and traces
 * do not leak between them; the last two use the process-wide functions and hooks.
 */
#include <gtest/gtest.h>

#include "platform/KaPortIO.h"
#include "sim/KaSimBus.h"

namespace {

// A device with one 8-bit register per port, for exercising the bus itself.
class Scratch : public KaSimDevice {
public:
  // Indexed by port - first without a range check, so a device must be attached at `first` with at
  // most four ports.
  unsigned char regs[4] = {0, 0, 0, 0};
  unsigned short first;
  explicit Scratch(unsigned short f) : first(f) {}
  unsigned char in8(unsigned short port) override { return regs[port - first]; }
  void out8(unsigned short port, unsigned char v) override { regs[port - first] = v; }
};

TEST(SimBus, IsTheDefaultBusOfASimulatedProgram) { EXPECT_EQ(kaPortBus(), &kaSimBus()); }

TEST(SimBus, UnclaimedPortsFloatHighAndIgnoreWrites) {
  KaSimBus bus;
  bus.out8(0x300, 0x12);
  EXPECT_EQ(bus.in8(0x300), 0xFF);
  EXPECT_EQ(bus.in16(0x300), 0xFFFF);
}

TEST(SimBus, RoutesAccessesToTheClaimingDeviceAndSplitsWordsIntoBytes) {
  KaSimBus bus;
  Scratch dev(0x200);
  ASSERT_EQ(bus.attach(&dev, 0x200, 4), 1);
  // The low byte goes to the lower port: 0xEF to 0x202, 0xBE to 0x203.
  bus.out16(0x202, 0xBEEF);
  EXPECT_EQ(dev.regs[2], 0xEF);
  EXPECT_EQ(dev.regs[3], 0xBE);
  EXPECT_EQ(bus.in16(0x202), 0xBEEF);
}

TEST(SimBus, RefusesOverlappingOrOutOfRangeClaims) {
  KaSimBus bus;
  Scratch a(0x200), b(0x202);
  ASSERT_EQ(bus.attach(&a, 0x200, 4), 1);
  // Ports 0x200 to 0x203 are taken, so this overlaps by a single port. The next claim would end at
  // 0x10001, past the last port 0xFFFF.
  EXPECT_EQ(bus.attach(&b, 0x203, 4), 0);
  EXPECT_EQ(bus.attach(&b, 0xFFFE, 4), 0);
  EXPECT_EQ(bus.attach(&b, 0x10, 0xFFFFFFFFu), 0);  // a count that wraps the arithmetic
  EXPECT_EQ(bus.deviceAt(0x10), nullptr);
  bus.detach(&a);
  EXPECT_EQ(bus.attach(&b, 0x202, 4), 1);
}

TEST(SimBus, TraceRecordsEveryAccessInOrderWhileOn) {
  KaSimBus bus;
  Scratch dev(0x10);
  bus.attach(&dev, 0x10, 4);
  bus.out8(0x10, 7);
  bus.traceOn();
  bus.out8(0x11, 9);
  bus.in8(0x11);
  // A word access is recorded as one entry, not as two bytes, and unclaimed ports are traced too.
  bus.in16(0x40);
  bus.traceOff();
  bus.in8(0x10);
  std::vector<KaSimAccess> want = {
      {KaSimAccess::OUT8, 0x11, 9}, {KaSimAccess::IN8, 0x11, 9}, {KaSimAccess::IN16, 0x40, 0xFFFF}};
  EXPECT_EQ(bus.trace(), want) << kaSimTraceText(bus.trace());
}

TEST(SimBus, PrivilegeAndMappingSucceedOnTheSimulatedBackend) {
  EXPECT_EQ(kaIoPrivilege(), 1);
  EXPECT_EQ(kaMapDeviceIo(64, 0x200), 0x200u);
}

int refusePrivilege() { return 0; }
unsigned long refuseMapping(unsigned long, unsigned long) { return KA_MAP_DEVICE_FAILED; }

TEST(SimBus, PrivilegeAndMappingFollowTheInstalledHooksWhateverBusIsInUse) {
  KaSimBus own;
  kaSetPortBus(&own);
  const KaPortAccessHooks refusing = {refusePrivilege, refuseMapping};
  kaSetPortAccessHooks(&refusing);
  EXPECT_EQ(kaIoPrivilege(), 0);
  EXPECT_EQ(kaMapDeviceIo(32, 0x2A0), KA_MAP_DEVICE_FAILED);
  // Null brings back the defaults. Both `own` and `refusing` are locals, so neither may stay
  // installed once this test returns.
  kaSetPortAccessHooks(nullptr);
  kaSetPortBus(nullptr);
  EXPECT_EQ(kaIoPrivilege(), 1);
  EXPECT_EQ(kaPortBus(), &kaSimBus());
}

}  // namespace
