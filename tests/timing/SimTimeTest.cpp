/*
 * Checks KaSimTime, a clock that moves only when it is advanced, slept on or waited on. With it
 * installed, KaTimer and KaUtility read and move simulated time, and each advance first hands the
 * interval to the registered steppers. The fixture shares one KaSimTime with the whole program, so
 * it sets the state before each test and puts it back afterwards. Unpaced runs take no notice of
 * the host's clock, which lets the tests compare times exactly; the last one turns pacing on and
 * measures the host's time.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "platform/KaClock.h"
#include "platform/KaTickSource.h"
#include "sim/KaSimTime.h"
#include "utility/KaTimer.h"
#include "utility/KaUtility.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

struct Step {
  int who;
  double now, dt;
  // Compares doubles exactly, which works because the expected steps use values such as 0.25 and
  // 0.75 that binary holds without rounding.
  bool operator==(const Step& o) const { return who == o.who && now == o.now && dt == o.dt; }
};

// Simulated hardware that writes down every step it is given.
struct RecordingStepper : public KaSimStepper {
  RecordingStepper(int id, std::vector<Step>& log) : who(id), steps(log) {}
  void step(double now, double dt) override { steps.push_back(Step{who, now, dt}); }
  int who;
  // Only refers to the caller's log, so the log has to outlive the stepper; the tests also remove
  // each stepper before it goes out of scope.
  std::vector<Step>& steps;
};

// Simulated time installed, unpaced, from 0, for the duration of a test.
class SimTimeTest : public testing::Test {
protected:
  void SetUp() override {
    sim.reset();
    sim.setPaced(false);
    sim.install();
  }
  // Pacing is turned on again here because the setting would otherwise carry over to whatever runs
  // next in this process.
  void TearDown() override {
    sim.uninstall();
    sim.setPaced(true);
    sim.reset();
  }
  KaSimTime& sim = kaSimTime();
};

TEST_F(SimTimeTest, EveryClockReadFollowsSimulatedTime) {
  EXPECT_EQ(kaClock(), &sim);
  sim.advance(1.25);
  KaUtility utility;
  EXPECT_DOUBLE_EQ(utility.time(), 1.25);
  EXPECT_EQ(utility.miliBlock(500), 1);  // a sleep moves simulated time
  EXPECT_EQ(sim.nowNs(), 1750000000LL);
  KaTimer timer(1000.0);
  // Built at 1.25 + 0.5 = 1.75 s, the timer has its own time start at 0 while the global reading
  // includes what went before.
  EXPECT_DOUBLE_EQ(timer.timeGlobal(), 1.75);
  EXPECT_EQ(timer.time(), 0.0);
  EXPECT_DOUBLE_EQ(utility.resolution(0.001), 0.001);
}

TEST_F(SimTimeTest, AdvanceStepsTheHardwareInRegistrationOrderThenMovesTheClock) {
  std::vector<Step> log;
  RecordingStepper first(1, log), second(2, log);
  sim.addStepper(&first);
  sim.addStepper(&second);
  sim.advance(0.5);
  sim.advance(0.0);  // nothing to step
  sim.advance(-1.0);
  sim.advance(0.25);
  sim.removeStepper(&first);
  sim.advance(0.25);
  sim.removeStepper(&second);
  // Each step carries the time before the advance and its length. Zero and negative advances leave
  // no entry and do not move the clock, so the total is 0.5 + 0.25 + 0.25 = 1.
  EXPECT_EQ(log, (std::vector<Step>{
                     {1, 0.0, 0.5}, {2, 0.0, 0.5}, {1, 0.5, 0.25}, {2, 0.5, 0.25}, {2, 0.75, 0.25}}));
  EXPECT_DOUBLE_EQ(sim.now(), 1.0);
}

TEST_F(SimTimeTest, EachWaitAdvancesOnePeriodAndNeverMissesATick) {
  std::vector<Step> log;
  RecordingStepper arm(1, log);
  sim.addStepper(&arm);
  KaTimer timer(500.0);
  ASSERT_EQ(timer.start(), 1);
  for (int k = 1; k <= 4; k++) {
    EXPECT_EQ(timer.wait(), 0);
    EXPECT_EQ(sim.nowNs(), k * 2000000LL);
  }
  sim.removeStepper(&arm);
  ASSERT_EQ(log.size(), 4u);
  // The fourth step begins where the third wait ended, at 3 x 2 ms.
  EXPECT_DOUBLE_EQ(log[3].now, 0.006);
  EXPECT_DOUBLE_EQ(log[3].dt, 0.002);
}

TEST_F(SimTimeTest, AWaitAfterSleepingThroughThreePeriodsReturnsTwoAndTheNextIsInTime) {
  KaTimer timer(1000.0);
  KaUtility utility;
  ASSERT_EQ(timer.start(), 1);
  utility.microBlock(3500);
  // Ticks at 1, 2 and 3 ms have expired by 3.5 ms: one is the tick awaited, two are missed. The
  // next falls at 4 ms, on the original grid, not a full period after this wait.
  EXPECT_EQ(timer.wait(), 2);
  EXPECT_EQ(sim.nowNs(), 3500000LL);  // the expired ticks are not waited for again
  EXPECT_EQ(timer.wait(), 0);
  EXPECT_EQ(sim.nowNs(), 4000000LL);
}

TEST_F(SimTimeTest, AWaitBeforeStartFailsInsteadOfHanging) {
  KaTimer timer(1000.0);
  CaptureStdout();
  EXPECT_EQ(timer.wait(), 0);
  EXPECT_EQ(GetCapturedStdout(), "KaTimer:: Error(): wait()::Unable to receive a message\n");
  // Time has not moved either: with nothing armed there is no tick to advance to.
  EXPECT_EQ(sim.nowNs(), 0);
}

// A loop like a servo program's, with a stepper standing for the arm.
std::string runLoop(KaSimTime& sim) {
  std::vector<Step> log;
  RecordingStepper arm(1, log);
  // Both runs have to begin at 0 for their traces to match.
  sim.reset();
  sim.addStepper(&arm);
  KaTimer timer(3.0);  // a period that is not a whole number of nanoseconds
  KaUtility utility;
  timer.start();
  std::string trace;
  char line[80];
  for (int i = 0; i < 300; i++) {
    int missed = timer.wait();
    // Three periods are 999999999 ns, so one second passes three ticks by a single nanosecond and
    // the next wait reports 2.
    if (i % 50 == 7) utility.miliBlock(1000);  // now and then the loop overruns three ticks
    // 17 significant digits tell any two different doubles apart, so equal traces mean identical
    // times.
    snprintf(line, sizeof line, "%d %.17g %.17g\n", missed, timer.time(), timer.timeGlobal());
    trace += line;
  }
  sim.removeStepper(&arm);
  for (const Step& s : log) {
    snprintf(line, sizeof line, "%.17g %.17g\n", s.now, s.dt);
    trace += line;
  }
  return trace;
}

TEST_F(SimTimeTest, UnpacedRunsGiveIdenticalTicksAndTimes) {
  std::string first = runLoop(sim);
  std::string second = runLoop(sim);
  EXPECT_EQ(first, second);
  // The overruns were seen as missed ticks, and time stayed on the grid.
  EXPECT_NE(first.find("\n2 "), std::string::npos);
  // The run ends on a wait, and ticks lie at multiples of the first period, so the nanosecond each
  // overrun adds is not carried along.
  EXPECT_EQ(sim.nowNs() % 333333333LL, 0);
}

TEST_F(SimTimeTest, SelfTestTraceIsExact) {
  // At 4 Hz each wait adds 0.25 s, and a round prints before it waits, so the first line shows 0.
  KaTimer timer(4.0);
  CaptureStdout();
  EXPECT_EQ(timer.selfTest(3), 1);
  EXPECT_EQ(GetCapturedStdout(),
            "KaTimer:: selfTest(): starts\n"
            "0: time=0.000000000\n"
            "1: time=0.250000000\n"
            "2: time=0.500000000\n"
            "KaTimer:: selfTest(): done\n");
}

TEST_F(SimTimeTest, UninstallPutsTheHostClockBack) {
  sim.uninstall();
  EXPECT_EQ(kaClock(), kaHostClock());
  EXPECT_FALSE(sim.installed());
  sim.install();
  EXPECT_TRUE(sim.installed());
}

TEST_F(SimTimeTest, PacedWaitsKeepUpWithTheHostClockAndNoFaster) {
  sim.setPaced(true);
  KaTimer timer(1000.0);
  timer.start();
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (int i = 0; i < 60; i++) timer.wait();
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double elapsed = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9;
  // The first wait sets the pace; the other 59 each wait for a millisecond.
  EXPECT_GE(elapsed, 0.059);
  // Pacing slows the host's side only; simulated time still moves exactly 1 ms a wait.
  EXPECT_EQ(sim.nowNs(), 60000000LL);
}

}  // namespace
