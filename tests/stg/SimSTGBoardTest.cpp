/*
 * Checks the simulated board itself: which ports it claims on the bus, and that its timer follows
 * simulated time.
 */
#include "StgFixture.h"
#include "sim/KaSimTime.h"

namespace {

TEST(SimSTGBoard, ClaimsItsTwoWindowsAndGivesThemBack) {
  KaSimBus bus;
  {
    KaSimSTGBoard board(bus, 1, 0x2A0);
    ASSERT_TRUE(board.attached());
    EXPECT_EQ(bus.deviceAt(0x2A0), &board);
    EXPECT_EQ(bus.deviceAt(0x2BF), &board);
    EXPECT_EQ(bus.deviceAt(0x6A0), &board);
    EXPECT_EQ(bus.deviceAt(0x6BF), &board);
    EXPECT_EQ(bus.deviceAt(0x2C0), nullptr);
    EXPECT_EQ(bus.deviceAt(0x4A0), nullptr);
    // 0x2B0 lies inside the window from 0x2A0 to 0x2BF, so this board must be refused whole.
    KaSimSTGBoard clash(bus, 2, 0x2B0);
    EXPECT_FALSE(clash.attached());
    EXPECT_EQ(bus.deviceAt(0x2A0), &board);  // the refused board took nothing
  }
  EXPECT_EQ(bus.deviceAt(0x2A0), nullptr);
  EXPECT_EQ(bus.deviceAt(0x6A0), nullptr);
}

TEST(SimSTGBoard, TimerTwoFollowsSimulatedTimeAsAStepper) {
  KaSimBus bus;
  BusInstaller installer(bus);
  KaSimSTGBoard board(bus, 1, kStgBase);
  KaSimTime time;
  time.addStepper(&board);
  ServoToGo stg;
  stg.Init(3, kStgBase);
  // Port accesses stop costing time, so only time.advance moves the timer: 0.9 ms is short of the
  // 1 ms count, 1.1 ms is past it.
  board.setAccessNs(0);
  stg.StartTimer2TerminalCount(7200);  // 1 ms
  time.advance(0.0009);
  EXPECT_EQ(stg.PollTimer2(), 1);
  time.advance(0.0002);
  EXPECT_EQ(stg.PollTimer2(), 0);
  time.removeStepper(&board);
}

}  // namespace
