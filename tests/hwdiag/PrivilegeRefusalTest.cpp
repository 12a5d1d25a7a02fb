// A refused I/O privilege must never hurt a real arm: the ServoToGo driver
// reports it and touches no port (faked through the port-access hooks on a
// tracing simulated bus), and the real-backend diagnostics program run
// without raw port access ends clearly instead of dying in a port
// instruction.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

#include <memory>
#include <string>

#include "RunProgram.h"
#include "driver/KaSTGBoard.h"
#include "driver/ServoToGo.h"
#include "platform/KaPortIO.h"
#include "sim/KaSimBus.h"
#include "sim/KaSimSTGBoard.h"

namespace {

const unsigned short kStgBase = 0x2A0;

int refuse() { return 0; }
int grant() { return 1; }
unsigned long mapFails(unsigned long, unsigned long) { return KA_MAP_DEVICE_FAILED; }
unsigned long mapWorks(unsigned long, unsigned long base) { return base; }
// Only the board's upper window (base + 0x400) is refused.
unsigned long upperWindowFails(unsigned long, unsigned long base) {
  return base >= 0x400 ? KA_MAP_DEVICE_FAILED : base;
}

// A ServoToGo board on a tracing bus of the test's own.
class StgPrivilege : public ::testing::Test {
protected:
  void SetUp() override {
    previous_ = kaPortBus();
    kaSetPortBus(&bus_);
    kaDefaultPortBus();  // the backend's own hooks, if any, are in place first
  }
  void TearDown() override {
    kaSetPortAccessHooks(nullptr);
    kaSetPortBus(previous_);
  }
  KaSimBus bus_;
  KaSimSTGBoard board_{bus_, 2, kStgBase};
  KaPortBus* previous_ = nullptr;
};

TEST_F(StgPrivilege, ARefusalIsReportedAndLeavesNoBoardWithoutTouchingAPort) {
  struct Case {
    const char* what;
    KaPortAccessHooks hooks;
    const char* message;
  };
  const Case cases[] = {
      {"privilege refused", {refuse, mapWorks}, "no I/O privilege"},
      {"port windows refused", {grant, mapFails}, "cannot map the ports"},
      {"upper window refused", {grant, upperWindowFails}, "cannot map the ports"},
  };
  for (const Case& c : cases) {
    kaSetPortAccessHooks(&c.hooks);
    bus_.traceOn();
    bus_.clearTrace();
    testing::internal::CaptureStderr();
    {
      ServoToGo stg;
      EXPECT_EQ(0, stg.Init(3, kStgBase)) << c.what;
      EXPECT_EQ(0, stg.GetBoardPresence()) << c.what;
      // What a control program would do next goes nowhere either.
      stg.RawDAC(0, 4000);
      stg.EncoderLatch();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("ServoToGo::Init(): ")) << c.what << ": " << err;
    EXPECT_NE(std::string::npos, err.find(c.message)) << c.what << ": " << err;
    EXPECT_TRUE(bus_.trace().empty()) << c.what << "\n" << kaSimTraceText(bus_.trace());
  }
}

TEST_F(StgPrivilege, TheBoardAdapterKeepsItsFlagAtZeroAndTouchesNoPort) {
  const KaPortAccessHooks noPrivilege = {refuse, mapWorks};
  kaSetPortAccessHooks(&noPrivilege);
  bus_.traceOn();
  testing::internal::CaptureStderr();
  {
    KaSTGBoard adapter;
    EXPECT_EQ(0, adapter.flag());
    const float tau[6] = {50, 50, 50, 5, 5, 5};
    adapter.jointForce(tau);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(bus_.trace().empty()) << kaSimTraceText(bus_.trace());
  EXPECT_EQ(0.0f, board_.dacVolts(0));
}

TEST_F(StgPrivilege, WithPrivilegeTheSameBoardIsFoundAndUsable) {
  const KaPortAccessHooks granted = {grant, mapWorks};
  kaSetPortAccessHooks(&granted);
  testing::internal::CaptureStdout();
  KaSTGBoard adapter;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, adapter.flag());
}

#ifdef HWDIAG_PROGRAM

const int kSkip = 77;
const int kCapSysRawio = 17;

// The bit of a capability set line of /proc/self/status ("CapEff:\t...").
int capabilityHeld(const char* line, int bit) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 1;
  char buffer[256];
  int held = 1;
  while (fgets(buffer, sizeof(buffer), f))
    if (strncmp(buffer, line, strlen(line)) == 0)
      held = (int)((strtoull(buffer + strlen(line), nullptr, 16) >> bit) & 1);
  fclose(f);
  return held;
}

// In the child before exec: give up raw port access for good (also for a
// root test run: out of the bounding set, no new privileges at exec), then
// make sure it is gone; a child that cannot be sure ends with kSkip instead
// of running the real backend.
int dropRawIo() {
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_CAPBSET_DROP, kCapSysRawio, 0, 0, 0);
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[2];
  if (syscall(SYS_capget, &header, data) == 0) {
    data[0].effective &= ~(1u << kCapSysRawio);
    data[0].permitted &= ~(1u << kCapSysRawio);
    data[0].inheritable &= ~(1u << kCapSysRawio);
    syscall(SYS_capset, &header, data);
  }
  for (const char* set : {"CapEff:", "CapPrm:", "CapAmb:"})
    if (capabilityHeld(set, kCapSysRawio)) return kSkip;
  if (getuid() == 0 && capabilityHeld("CapBnd:", kCapSysRawio)) return kSkip;
#if defined(__x86_64__) || defined(__i386__)
  if (iopl(3) == 0) {
    iopl(0);
    return kSkip;
  }
#endif
  return 0;
}

TEST(HwdiagWithoutPrivilege, EveryPortSubcommandEndsClearlyWithoutTouchingAPort) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // hwdiag's own report on standard error; null: silent
  };
  const Case cases[] = {
      {{"dac", "0", "1"}, "error: dac: "},
      {{"adc", "0"}, "error: adc: "},
      {{"encoder", "2"}, "error: encoder: "},
      {{"encoder2", "2"}, "error: encoder2: "},
      {{"ipBoard", "2"}, "error: ipBoard: "},
      {{"servo", "10"}, "error: servo: "},
      {{"fs", "2"}, "error: fs: "},
      {{"zebra", "2"}, "error: zebra: "},
      {{"jr3isa", "2"}, nullptr},
  };
  for (const Case& c : cases) {
    const ProgramRun r = runProgram(HWDIAG_PROGRAM, c.args, {}, 60000, dropRawIo);
    if (r.status == kSkip) GTEST_SKIP() << "raw port access could not be dropped for certain";
    // A port instruction without privilege would have ended it with SIGSEGV.
    EXPECT_EQ(1, r.status) << c.args[0] << "\n" << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("can't obtain I/O privilege")) << c.args[0] << ": " << r.err;
    if (c.message) {
      EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.args[0] << ": " << r.err;
    }
    for (const std::string& line : lines(r.out))
      EXPECT_FALSE(!line.empty() && isdigit((unsigned char)line[0]))
          << c.args[0] << " printed a reading: " << line;
  }
}

#endif

}  // namespace
