/*
 * Checks the driver's no-board mode, which Init enters when the base address is 0. Calls that
 * would use the board must then return fixed answers without any port access, which the bus trace
 * proves by staying empty. Encoder counts come from motors simulated inside each driver object:
 * RawDAC sets the drive, MotSim moves the motors one step, and EncReadAll returns where they are.
 */
#include <cstdint>

#include "StgFixture.h"

namespace {

// A driver in no-board mode on a bus of its own that records every access.
class NoBoard : public ::testing::Test {
protected:
  KaSimBus bus;
  BusInstaller installer{bus};
  ServoToGo stg;

  void SetUp() override {
    // Tracing starts before Init, so accesses made by Init itself would count too.
    bus.traceOn();
    EXPECT_EQ(stg.Init(3, 0), 1);
  }

  STG_LONGBYTE read(int axis) {
    STG_LONGBYTE c[8];
    stg.EncoderLatch();
    stg.EncReadAll(c);
    return c[axis];
  }
};

TEST_F(NoBoard, BaseAddressZeroSkipsTheBoardTestAndTouchesNoPort) {
  EXPECT_EQ(stg.GetBoardPresence(), 0);
  EXPECT_EQ(stg.GetModel(), 0);
  EXPECT_EQ(stg.GetAxes(), 8);

  stg.DioDirection(0x0C);
  stg.DioDirection(0x01, 1);
  stg.SetDDir(0x30);
  stg.RawDO(0x12345678u);
  stg.RawDO(1, 1, 2);
  stg.RawDO((unsigned char)3, (short)1);
  EXPECT_EQ(stg.RawDI(), 0u);
  EXPECT_EQ(stg.RawDI((short)1), 0);
  stg.StartADC(1);
  // The answers must let waiting callers go on: the ADC reports ready with 0, replacing the 99 in
  // v, and PollTimer2 reports a timer that has ended.
  EXPECT_EQ(stg.SpinReadADC(1), 0);
  short v = 99;
  EXPECT_EQ(stg.ReadADC(1, v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(stg.GetADC(1), 0);
  stg.AutoZeroAdc();
  stg.CalADC();
  stg.SelectIndexAxis(2, 1);
  stg.IndexPulse();
  stg.GetIndexLatches();
  stg.SelectInterruptPeriod(1000);
  stg.StartInterrupts();
  stg.SetIrq(7);
  stg.UnMaskTimer2Interrupt();
  stg.Timer2Delay(100);
  EXPECT_EQ(stg.PollTimer2(), 0);
  stg.StopInterrupts();
  // 0 tells the caller that no hand was moved; with a board the same calls return 1.
  EXPECT_EQ(stg.HandOpen(), 0);
  EXPECT_EQ(stg.HandClose(), 0);
  stg.SetEncoderCounts(0, 5);
  stg.RawDAC(0, 5);
  read(0);
  EXPECT_TRUE(bus.trace().empty()) << kaSimTraceText(bus.trace());
}

TEST_F(NoBoard, PresetsAndReadsUseTheSimulatedCounts) {
  stg.SetEncoderCounts(2, -1234567);
  stg.SetEncoderCounts(8, 1);  // ignored
  EXPECT_EQ(read(2).count, -1234567);
  EXPECT_EQ(read(0).count, 0);
}

TEST_F(NoBoard, SimulatedMotorsFollowTheirDacsAndRestAtZero) {
  for (int axis = 0; axis < 8; axis++) stg.SetEncoderCounts(axis, 0);
  stg.RawDAC(0, 1000);
  stg.RawDAC(1, -1000);
  stg.RawDAC(2, 4096);
  stg.RawDAC(3, 400);
  for (int i = 0; i < 200; i++) stg.MotSim();
  STG_LONGBYTE c[8];
  // No EncoderLatch is needed here: the simulated counts can be read straight after MotSim.
  stg.EncReadAll(c);
  EXPECT_GT(c[0].count, 0);
  EXPECT_LT(c[1].count, 0);
  EXPECT_GT(c[2].count, c[0].count);  // more drive, faster
  EXPECT_GT(c[0].count, c[3].count);
  EXPECT_EQ(c[4].count, 0);  // DAC never written: 0 V
  // A step on axis 0 settles sooner than the same step on a higher axis.
  for (int i = 0; i < 8; i++) stg.RawDAC(i, -2000);
  for (int i = 0; i < 4000; i++) stg.MotSim();
  for (int i = 0; i < 8; i++) stg.RawDAC(i, 0);
  // With the drive at zero, 40000 steps let the motors run down. The 1000 steps after the first
  // read must then change no count at all.
  for (int i = 0; i < 40000; i++) stg.MotSim();
  stg.EncReadAll(c);
  for (int i = 0; i < 1000; i++) stg.MotSim();
  STG_LONGBYTE after[8];
  stg.EncReadAll(after);
  for (int axis = 0; axis < 8; axis++) EXPECT_EQ(after[axis].count, c[axis].count) << axis;
}

// Each object simulates its own motors: stepping two no-board objects side
// by side gives each the counts it would have had alone.
TEST_F(NoBoard, TwoObjectsSimulateTheirOwnMotors) {
  auto run = [](ServoToGo& s, int32_t count, int steps) {
    s.RawDAC(0, count);
    for (int i = 0; i < steps; i++) s.MotSim();
  };
  ServoToGo alone;
  ASSERT_EQ(alone.Init(3, 0), 1);
  // The reference run: one object stepped with no other in between. The check that it moved keeps
  // the later comparison from being zero against zero.
  run(alone, 1500, 300);
  STG_LONGBYTE expected[8];
  alone.EncReadAll(expected);
  ASSERT_GT(expected[0].count, 0);

  ServoToGo driven, idle;
  ASSERT_EQ(driven.Init(3, 0), 1);
  ASSERT_EQ(idle.Init(3, 0), 1);
  driven.RawDAC(0, 1500);
  // The steps alternate, so motor state shared between objects would advance driven twice per
  // round or set idle in motion.
  for (int i = 0; i < 300; i++) {
    driven.MotSim();
    idle.MotSim();
  }
  STG_LONGBYTE d[8], i[8];
  driven.EncReadAll(d);
  idle.EncReadAll(i);
  for (int axis = 0; axis < 8; axis++) {
    EXPECT_EQ(expected[axis].count, d[axis].count) << axis;
    EXPECT_EQ(0, i[axis].count) << axis;
  }
}

TEST_F(NoBoard, DefaultObjectTouchesNoPortUntilInit) {
  {
    // The inner scope makes the destructor run before the trace is checked, so it too must leave
    // the ports alone.
    ServoToGo unused;
    unused.RawDAC(0, 100);
    unused.EncoderLatch();
  }
  EXPECT_TRUE(bus.trace().empty()) << kaSimTraceText(bus.trace());
}

}  // namespace
