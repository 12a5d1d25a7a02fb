/*
 * Follows KaTimer from construction to waiting. The constructor asks the clock for a period, reads
 * back the resolution granted and obtains a tick source; start() arms that source with the granted
 * period, and wait() turns its expiration count into missed ticks. Most cases run on FakeClock,
 * which records the requests and arms and plays back scripted expirations; it has to be declared
 * before the timer, so that it is installed first and outlives it. The KaTimerHostTest cases use
 * the host's clocks instead and check bounds where the result depends on scheduling.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <string>

#include "FakeClock.h"
#include "utility/KaTimer.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// One row of the clamp table; message is the whole output of the constructor, empty when the
// frequency is accepted as it is.
struct ClampCase {
  const char* name;
  double frequency;
  const char* message;
  long requestedNs;  // the clock period the timer asks for
};

class KaTimerClampTest : public testing::TestWithParam<ClampCase> {};

TEST_P(KaTimerClampTest, ClampsTheFrequencyWithItsMessageAndAsksForThatPeriod) {
  const ClampCase& c = GetParam();
  FakeClock clock;
  CaptureStdout();
  KaTimer timer(c.frequency);
  EXPECT_EQ(GetCapturedStdout(), c.message);
  EXPECT_EQ(timer.flag(), 1);
  // Exactly one request is expected, and the check has to stop the test here, since the next line
  // indexes the list.
  ASSERT_EQ(clock.requests.size(), 1u);
  EXPECT_EQ(clock.requests[0], c.requestedNs);
}

// The two limits differ: exactly 100000 already prints its message, while exactly 0.01 is silent.
// A frequency just under the maximum is silent too and still asks for 10000 ns. The lowest
// frequency means 100 s, or 100000000000 ns, which does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Limits, KaTimerClampTest,
    testing::Values(
        ClampCase{"AtTheMaximum", 100000.0, "KaTimer::KaTimer():frequency = max (100000)\n", 10000},
        ClampCase{"FarAboveTheMaximum", 1e300, "KaTimer::KaTimer():frequency = max (100000)\n", 10000},
        ClampCase{"BelowTheMinimum", 0.001, "KaTimer::KaTimer():frequency = min (0.01)\n", 100000000000L},
        ClampCase{"Negative", -5.0, "KaTimer::KaTimer():frequency = min (0.01)\n", 100000000000L},
        ClampCase{"JustBelowTheMaximum", 99999.99999999999, "", 10000},
        ClampCase{"AtTheMinimum", 0.01, "", 100000000000L}, ClampCase{"InRange", 1000.0, "", 1000000}),
    [](const testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST(KaTimerTest, TicksAtTheResolutionGrantedAndArmsWithIt) {
  FakeClock clock;
  // The request now succeeds without changing anything, so the resolution stays at 999848 ns
  // although 1000000 was asked for. The timer has to tick at what it reads back, or time and ticks
  // would drift apart.
  clock.grantAsked = false;
  clock.granted = {0, 999848};
  KaTimer timer(1000.0);
  EXPECT_DOUBLE_EQ(timer.period(), 0.000999848);
  ASSERT_EQ(timer.start(), 1);
  ASSERT_EQ(clock.arms.size(), 1u);
  EXPECT_EQ(clock.arms[0].tv_sec, 0);
  EXPECT_EQ(clock.arms[0].tv_nsec, 999848);
}

TEST(KaTimerTest, ArmsPeriodsOfWholeSecondsAndFractions) {
  FakeClock clock;
  // 1e9 / 0.4 is 2500000000 ns, armed as 2 s and 500000000 ns; tv_nsec has to stay below one
  // second.
  KaTimer slow(0.4);  // 2.5 s
  ASSERT_EQ(slow.start(), 1);
  // This timer's request replaces the granted period in the shared fake, but slow is already armed
  // by then.
  KaTimer third(3.0);  // 333333333 ns, truncated by the period request
  ASSERT_EQ(third.start(), 1);
  ASSERT_EQ(clock.arms.size(), 2u);
  EXPECT_EQ(clock.arms[0].tv_sec, 2);
  EXPECT_EQ(clock.arms[0].tv_nsec, 500000000);
  EXPECT_EQ(clock.arms[1].tv_sec, 0);
  EXPECT_EQ(clock.arms[1].tv_nsec, 333333333);
}

TEST(KaTimerTest, WaitReportsTheTicksMissedBeyondTheOneAwaited) {
  FakeClock clock;
  KaTimer timer(1000.0);
  ASSERT_EQ(timer.start(), 1);
  // Each number is the expirations one wait receives; one of them is the tick awaited, so 3
  // reports 2 missed and 7 reports 6.
  clock.expirations = {1, 3, 1, 7};
  EXPECT_EQ(timer.wait(), 0);
  EXPECT_EQ(timer.wait(), 2);
  EXPECT_EQ(timer.wait(), 0);
  EXPECT_EQ(timer.wait(), 6);
}

TEST(KaTimerTest, TimeCountsFromConstructionAndRestartsAtZero) {
  FakeClock clock;
  clock.now = {1000, 0};
  KaTimer timer(100.0);
  EXPECT_EQ(timer.time(), 0.0);
  clock.now = {1000, 250000000};
  EXPECT_DOUBLE_EQ(timer.time(), 0.25);
  EXPECT_DOUBLE_EQ(timer.timeGlobal(), 1000.25);
  // Moves the origin of time() to 1000.25, so at 1001 it reads 0.75. timeGlobal() has no such
  // origin and gives the clock's own reading.
  EXPECT_EQ(timer.zero(), 1);
  EXPECT_EQ(timer.time(), 0.0);
  clock.now = {1001, 0};
  EXPECT_DOUBLE_EQ(timer.time(), 0.75);
}

// Each failure: what the clock does wrong, the operation that meets it, and
// exactly what is printed.
TEST(KaTimerTest, FailuresAreReportedWithTheirTexts) {
  {
    FakeClock clock;
    clock.failResolution = true;
    CaptureStdout();
    KaTimer timer(1000.0);
    EXPECT_EQ(GetCapturedStdout(), "resolution(): Unable to get clock resolution\n");
    EXPECT_EQ(timer.flag(), 0);
    // The constructor gives up at the failed resolution, before it asks for a tick source.
    EXPECT_EQ(clock.sourcesMade, 0);
  }
  {
    FakeClock clock;
    clock.refuseSource = true;
    CaptureStdout();
    KaTimer timer(1000.0);
    EXPECT_EQ(GetCapturedStdout(), "KaTimer:: Error(): start()::Unable to attach timer\n");
    EXPECT_EQ(timer.flag(), 0);
    CaptureStdout();
    EXPECT_EQ(timer.start(), 0);
    // A failed wait returns 0, the same as a wait with no tick missed; only the printed text tells
    // them apart.
    EXPECT_EQ(timer.wait(), 0);
    EXPECT_EQ(GetCapturedStdout(),
              "KaTimer:: Error(): start(): Unable to set timer\n"
              "KaTimer:: Error(): wait()::Unable to receive a message\n");
  }
  {
    FakeClock clock;
    clock.failArm = true;
    KaTimer timer(1000.0);
    // Construction does not arm the source, so the timer counts as good and the failure appears
    // only at start().
    EXPECT_EQ(timer.flag(), 1);
    CaptureStdout();
    EXPECT_EQ(timer.start(), 0);
    EXPECT_EQ(GetCapturedStdout(), "KaTimer:: Error(): start(): Unable to set timer\n");
  }
  {
    FakeClock clock;
    KaTimer timer(1000.0);
    timer.start();
    CaptureStdout();
    EXPECT_EQ(timer.wait(), 0);  // the fake source has no expiration to give
    EXPECT_EQ(GetCapturedStdout(), "KaTimer:: Error(): wait()::Unable to receive a message\n");
  }
}

TEST(KaTimerTest, SelfTestTracesEveryRoundAndTheTicksSkipped) {
  FakeClock clock;
  KaTimer timer(1000.0);
  clock.expirations = {1, 3, 1};
  clock.now = {100, 500000000};
  CaptureStdout();
  EXPECT_EQ(timer.selfTest(3), 1);
  EXPECT_EQ(GetCapturedStdout(),
            "KaTimer:: selfTest(): starts\n"
            "0: time=0.500000000\n"
            "1: time=0.500000000\n"
            "ticks skipped=2\n"
            "2: time=0.500000000\n"
            "KaTimer:: selfTest(): done\n");
}

TEST(KaTimerTest, SelfTestStopsOnABrokenTimer) {
  {
    FakeClock clock;
    clock.refuseSource = true;
    KaTimer timer(1000.0);
    // The constructor has already printed its own message; capturing from here keeps it out of the
    // expected text.
    CaptureStdout();
    EXPECT_EQ(timer.selfTest(3), 0);
    EXPECT_EQ(GetCapturedStdout(), "KaTimer:: selfTest(): starts\nKaTimer:: Error(): constructor error\n");
  }
  {
    // Here the constructor succeeds and start() fails inside selfTest(), so two messages follow
    // each other: that of start(), then that of selfTest().
    FakeClock clock;
    clock.failArm = true;
    KaTimer timer(1000.0);
    CaptureStdout();
    EXPECT_EQ(timer.selfTest(3), 0);
    EXPECT_EQ(GetCapturedStdout(),
              "KaTimer:: selfTest(): starts\n"
              "KaTimer:: Error(): start(): Unable to set timer\n"
              "KaTimer:: Error(): start error\n");
  }
}

// On the host's clocks, with margins far beyond any scheduling delay.
TEST(KaTimerHostTest, ATimerOnTheHostTicksAtThePeriodAsked) {
  KaTimer timer(1000.0);
  ASSERT_EQ(timer.flag(), 1);
  EXPECT_DOUBLE_EQ(timer.period(), 0.001);
  EXPECT_GE(timer.time(), 0.0);
  EXPECT_LT(timer.time(), 0.5);
}

// A wait counts the periods that have ended and no others: on a quiet host
// two missed after a nap of three and a half periods, then none. A host that
// holds the test up lets more periods end, so the counts are held to the
// clock read after each wait, which on a quiet host leaves only 2 and 0.
TEST(KaTimerHostTest, AWaitAfterThreeExpiredPeriodsReturnsTwoThenTheNextIsInTime) {
  const long long periodNs = 100000000;
  auto nowNs = [] {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
  };
  KaTimer timer(10.0);  // 100 ms
  ASSERT_EQ(timer.flag(), 1);
  // Read before start(), so the time measured from here is never shorter than the time the timer
  // has been running, and the division gives a true upper bound.
  const long long before = nowNs();
  ASSERT_EQ(timer.start(), 1);
  struct timespec nap = {0, 350000000};  // the third tick expires half a period before the wait
  nanosleep(&nap, nullptr);
  const int missed = timer.wait();
  const long long ended = (nowNs() - before) / periodNs;  // at most this many periods have ended
  EXPECT_GE(missed, 2);
  // missed + 1 is every expiration taken by the wait: on a quiet host 3, against 350 ms / 100 ms,
  // also 3.
  EXPECT_LE(missed + 1, ended);
  const int missedNext = timer.wait();
  const long long endedNext = (nowNs() - before) / periodNs;
  EXPECT_GE(missedNext, 0);
  // Both waits together: 2 + 1 + 0 + 1 is 4 expirations by 400 ms. A tick reported twice would
  // push the sum over the bound.
  EXPECT_LE(missed + 1 + missedNext + 1, endedNext);
}

TEST(KaTimerHostTest, TimeRestartsAfterZero) {
  KaTimer timer(1000.0);
  struct timespec nap = {0, 200000000};
  nanosleep(&nap, nullptr);
  EXPECT_GE(timer.time(), 0.2);
  timer.zero();
  double t = timer.time();
  EXPECT_GE(t, 0.0);
  // Had zero() not moved the origin, at least the 0.2 s of the nap would show here.
  EXPECT_LT(t, 0.1);
}

}  // namespace
