/*
 * Checks the start-up order shared by the four drivers: privilege first, then the port window, and
 * no port access before both are granted. Recording hooks note how long the bus trace was when
 * each was called, and can refuse either. Each test runs once per driver kind, and selfTest() must
 * then report whether construction succeeded.
 */
#include <functional>
#include <memory>
#include <string>

#include "TrcRig.h"
#include "driver/KaADCTRC.h"
#include "driver/KaDACTRC.h"
#include "driver/KaEncoderPC7166.h"
#include "driver/KaEncoderTRC.h"
#include "platform/KaPortIO.h"

namespace {

// Platform hooks that record when privilege and mapping were asked for,
// measured in port accesses already made, and can refuse either.
struct HookLog {
  bool refusePrivilege = false;
  bool refuseMap = false;
  int privilegeCalls = 0;
  // Starts at 99 so that the expected 0 can only come from a hook that really ran.
  size_t accessesBeforePrivilege = 99;
  int mapCalls = 0;
  size_t accessesBeforeMap = 99;
  unsigned long mapLength = 0, mapBase = 0;
  // Must point at the fixture's bus before a driver is made, as both hooks read its trace.
  KaSimBus* bus = nullptr;
} hookLog;

int recordPrivilege() {
  hookLog.privilegeCalls++;
  hookLog.accessesBeforePrivilege = hookLog.bus->trace().size();
  return hookLog.refusePrivilege ? 0 : 1;
}

unsigned long recordMap(unsigned long length, unsigned long base) {
  hookLog.mapCalls++;
  hookLog.accessesBeforeMap = hookLog.bus->trace().size();
  hookLog.mapLength = length;
  hookLog.mapBase = base;
  return hookLog.refuseMap ? KA_MAP_DEVICE_FAILED : base;
}

const KaPortAccessHooks recordingHooks = {recordPrivilege, recordMap};

// The converter driver keeps a reference to its shadow, so this one lives at namespace scope and
// outlasts the drivers made by the table.
int shadow_G = 0;

struct DriverKind {
  const char* name;
  // The caller owns the driver returned; the tests put it in a unique_ptr.
  std::function<KaDriverIntf*()> make;
  unsigned long length, base;
};

// Found by the test framework through the argument's namespace; failures then show the driver's
// name.
void PrintTo(const DriverKind& k, std::ostream* os) { *os << k.name; }

// Length and base are the window each driver must ask for: 64 ports from 0x200 reach 0x23F, 255
// from 0x300 reach 0x3FE.
const DriverKind kinds[] = {
    {"KaDACTRC", [] { return new KaDACTRC(); }, 64, 0x200},
    {"KaADCTRC", [] { return new KaADCTRC(shadow_G); }, 64, 0x200},
    {"KaEncoderTRC", [] { return new KaEncoderTRC(); }, 64, 0x200},
    {"KaEncoderPC7166", [] { return new KaEncoderPC7166(); }, 255, 0x300},
};

class DriverStart : public TrcRig, public ::testing::WithParamInterface<DriverKind> {
protected:
  void SetUp() override {
    TrcRig::SetUp();
    // The log is shared by all tests, so counts and refusals of the previous one are wiped before
    // the hooks go in.
    hookLog = HookLog();
    hookLog.bus = &bus;
    kaSetPortAccessHooks(&recordingHooks);
    bus.clearTrace();
    bus.traceOn();
  }
  void TearDown() override {
    bus.traceOff();
    // Put the default hooks back before the rig goes down, so that later tests do not call the
    // recording ones.
    kaSetPortAccessHooks(nullptr);
    TrcRig::TearDown();
  }
};

TEST_P(DriverStart, AsksForPrivilegeAndItsWindowBeforeTheFirstPortAccess) {
  std::unique_ptr<KaDriverIntf> d(GetParam().make());
  EXPECT_EQ(d->flag(), 1);
  EXPECT_EQ(hookLog.privilegeCalls, 1);
  EXPECT_EQ(hookLog.accessesBeforePrivilege, 0u);
  EXPECT_EQ(hookLog.mapCalls, 1);
  EXPECT_EQ(hookLog.accessesBeforeMap, 0u);
  EXPECT_EQ(hookLog.mapLength, GetParam().length);
  EXPECT_EQ(hookLog.mapBase, GetParam().base);

  testing::internal::CaptureStdout();
  EXPECT_EQ(d->selfTest(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "KaDriverIntf::selfTest(): starts\nKaDriverIntf::selfTest(): done\n");
}

TEST_P(DriverStart, RefusedPrivilegeOrWindowLeavesTheDriverUnusableWithoutTouchingAPort) {
  // Round 0 refuses the privilege, round 1 the window; the other request is granted each time.
  for (int refuse = 0; refuse < 2; refuse++) {
    hookLog.refusePrivilege = refuse == 0;
    hookLog.refuseMap = refuse == 1;
    bus.clearTrace();
    std::unique_ptr<KaDriverIntf> d(GetParam().make());
    EXPECT_EQ(d->flag(), 0);
    EXPECT_TRUE(bus.trace().empty()) << kaSimTraceText(bus.trace());

    testing::internal::CaptureStdout();
    EXPECT_EQ(d->selfTest(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KaDriverIntf::selfTest(): starts\nKaDriverIntf::error: constructor\n");
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Drivers, DriverStart, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<DriverKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
