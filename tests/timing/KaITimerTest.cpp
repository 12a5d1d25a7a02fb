/*
 * Drives KaITimer through two kinds of time. The cases on FakeClock check what the constructor,
 * zero(), time() and usleep() ask of the clock and print when it refuses. The KaITimerHostTest
 * cases install no fake, so counts and pulses come from the host in real time. FakeClock installs
 * itself when built and uninstalls itself when destroyed, so each case declares it before the
 * timer and gives it a scope of its own. Messages go to standard output, so the capture has to
 * begin just before the call under test.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "FakeClock.h"
#include "utility/KaITimer.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// One row of the clamp table: message is everything the constructor may print, so an empty string
// demands silence, and used is the frequency left after clamping.
struct ClampCase {
  const char* name;
  int frequency;
  const char* message;
  int used;
  // Counts in one pulse: 2000 counts a second divided by the used frequency and rounded down, so 3
  // gives 666 and 1500 gives 1.
  unsigned int ticks;
};

class KaITimerClampTest : public testing::TestWithParam<ClampCase> {};

TEST_P(KaITimerClampTest, ClampsTheFrequencyAndDividesTheCountRate) {
  const ClampCase& c = GetParam();
  FakeClock clock;
  CaptureStdout();
  KaITimer timer(c.frequency);
  EXPECT_EQ(GetCapturedStdout(), c.message);
  EXPECT_EQ(timer.flag(), 1);
  EXPECT_EQ(timer.frequency(), c.used);
  EXPECT_EQ(timer.ticks(), c.ticks);
}

// Both limits themselves, 2 and 2000, are accepted silently; only values beyond them print. The
// last argument turns each row's name into the test's name, which googletest wants unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Limits, KaITimerClampTest,
    testing::Values(ClampCase{"AboveTheMaximum", 5000, "KaITimer::KaITimer():frequency = max(2000)\n", 2000,
                              1},
                    ClampCase{"Zero", 0, "KaITimer::KaITimer():frequency = min(2)\n", 2, 1000},
                    ClampCase{"BelowTheMinimum", 1, "KaITimer::KaITimer():frequency = min(2)\n", 2, 1000},
                    ClampCase{"AtTheMinimum", 2, "", 2, 1000}, ClampCase{"AtTheMaximum", 2000, "", 2000, 1},
                    ClampCase{"AThousand", 1000, "", 1000, 2},
                    ClampCase{"ThreeRoundsTheDivisorDown", 3, "", 3, 666},
                    ClampCase{"FifteenHundredRoundsTheDivisorDown", 1500, "", 1500, 1}),
    [](const testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST(KaITimerTest, AsksForAHalfMillisecondClockPeriodOnlyWhenNotInForce) {
  FakeClock clock;
  // 1 ms is in force, so the constructor has to ask for 500000 ns. The fake grants what it is
  // asked, so its resolution is then 0.5 ms and the first zero() finds nothing to change.
  clock.granted = {0, 1000000};
  KaITimer timer(100);
  EXPECT_EQ(clock.requests, std::vector<long>{500000});
  EXPECT_EQ(timer.zero(), 1);  // already 0.5 ms: no request
  EXPECT_EQ(clock.requests.size(), 1u);
  clock.granted = {0, 1000000};  // someone changed it since
  EXPECT_EQ(timer.zero(), 1);
  EXPECT_EQ(clock.requests, (std::vector<long>{500000, 500000}));
}

TEST(KaITimerTest, ClockFailuresAreReportedWithTheirTexts) {
  {
    FakeClock clock;
    clock.failResolution = true;
    CaptureStdout();
    KaITimer timer(100);
    EXPECT_EQ(timer.flag(), 0);
    EXPECT_EQ(GetCapturedStdout(), "KaITimer:: Error(): Resolution(): Unable to get clock resolution\n");
    CaptureStdout();
    // A timer whose constructor failed still prints the starting line, then gives up before any
    // round.
    EXPECT_EQ(timer.selfTest(2), 0);
    EXPECT_EQ(GetCapturedStdout(), "KaITimer:: selfTest(): starts\nKaITimer:: Error(): constructor error\n");
  }
  {
    FakeClock clock;
    // The fake starts at a resolution of 1 ns, not the half millisecond wanted, so the constructor
    // has to make a request and meets the refusal.
    clock.failPeriod = true;
    CaptureStdout();
    KaITimer timer(100);
    EXPECT_EQ(timer.flag(), 0);
    EXPECT_EQ(GetCapturedStdout(), "KaITimer:: Error(): Resolution(): Unable to set clock resolution\n");
  }
  {
    FakeClock clock;
    KaITimer timer(100);
    // The timer was built with the clock at 100 s, yet 12.25 is expected: this time() is the
    // clock's own reading, with no start time subtracted.
    clock.now = {12, 250000000};
    EXPECT_DOUBLE_EQ(timer.time(), 12.25);
    clock.failTime = true;
    CaptureStdout();
    EXPECT_EQ(timer.time(), 0.0);
    EXPECT_EQ(GetCapturedStdout(), "KaITimer:: Error(): time(): Unable to get clock time\n");
  }
}

TEST(KaITimerTest, UsleepSplitsMicrosecondsIntoSecondsAndNanoseconds) {
  FakeClock clock;
  KaITimer timer(100);
  // 2500000 us is 2 whole seconds and 500000 us left over, which times 1000 gives 500000000 ns.
  EXPECT_EQ(timer.usleep(2500000), 1);
  EXPECT_EQ(timer.usleep(999), 1);
  EXPECT_EQ(timer.usleep(-3), 0);
  // Three recorded sleeps show that the negative duration reached the clock too; the 0 returned
  // for it comes from the clock's refusal.
  ASSERT_EQ(clock.sleeps.size(), 3u);
  EXPECT_EQ(clock.sleeps[0].tv_sec, 2);
  EXPECT_EQ(clock.sleeps[0].tv_nsec, 500000000);
  EXPECT_EQ(clock.sleeps[1].tv_sec, 0);
  EXPECT_EQ(clock.sleeps[1].tv_nsec, 999000);
}

// The counting runs on the host's monotonic clock, with pulses of 100 ms. A
// host that holds the test up between two waits lets more counts come, and
// queues pulses that a later wait takes at once with few: each check below
// holds in one of three tries (a timer that counts wrong fails all three).
// `Try` runs one and says what it saw.
template <typename Try>
void holdsInOneOfThreeTries(Try tryOnce) {
  // Collects what each failed try saw, shown only if all three fail. An EXPECT inside a try is not
  // forgiven by a later good try: it fails the test at once.
  std::string seen;
  for (int attempt = 0; attempt < 3; attempt++) {
    std::string what;
    if (tryOnce(what)) return;
    seen += " [" + what + "]";
  }
  ADD_FAILURE() << "counts seen:" << seen;
}

TEST(KaITimerHostTest, AWaitInTimeTakesOnePulseWorthOfCountsAndClearsThem) {
  holdsInOneOfThreeTries([](std::string& what) {
    KaITimer timer(10);  // 200 counts a pulse
    EXPECT_EQ(timer.flag(), 1);
    EXPECT_EQ(timer.start(), 1);
    bool ok = true;
    for (int i = 0; i < 3; i++) {
      const int counts = timer.wait();
      what += std::to_string(counts) + " ";
      // One pulse of 100 ms is worth 200 counts. Counts that were not cleared would reach about
      // 400 by the second wait, beyond the upper limit.
      ok = ok && counts >= 200 && counts < 300;  // cleared by the previous wait
    }
    return ok;
  });
}

TEST(KaITimerHostTest, ALateWaitTakesEveryCountSinceThePreviousOne) {
  holdsInOneOfThreeTries([](std::string& what) {
    KaITimer timer(10);
    EXPECT_EQ(timer.start(), 1);
    // Takes the first pulse and its counts, so that the count below starts from a known moment.
    timer.wait();
    struct timespec nap = {0, 450000000};  // 900 counts
    nanosleep(&nap, nullptr);
    const int counts = timer.wait();
    // A pulse queued during the overrun is taken at once, with the few
    // counts made since.
    const int next = timer.wait();
    what = std::to_string(counts) + " " + std::to_string(next);
    return counts >= 800 && next < 200;
  });
}

TEST(KaITimerHostTest, ZeroClearsTheCount) {
  holdsInOneOfThreeTries([](std::string& what) {
    KaITimer timer(10);
    EXPECT_EQ(timer.start(), 1);
    // Without the clearing, the wait below would return the 300 counts of the nap or more, well
    // over the limit of 200.
    struct timespec nap = {0, 150000000};  // 300 counts: one pulse queued
    nanosleep(&nap, nullptr);
    EXPECT_EQ(timer.zero(), 1);
    const int counts = timer.wait();
    what = std::to_string(counts);
    return counts < 200;
  });
}

TEST(KaITimerHostTest, OnlyOneTimerCountsAtATime) {
  KaITimer first(100);
  ASSERT_EQ(first.start(), 1);
  EXPECT_EQ(first.start(), 1);  // already counting
  KaITimer second(100);
  // Captured only from here, so the expected text is that of start() alone.
  CaptureStdout();
  EXPECT_EQ(second.start(), 0);
  EXPECT_EQ(GetCapturedStdout(), "KaITimer:: Error(): start(): Unable to attach interrupt\n");
  EXPECT_GT(first.wait(), 0);  // the first still counts
}

TEST(KaITimerHostTest, SelfTestTracesEveryRound) {
  KaITimer timer(100);
  CaptureStdout();
  EXPECT_EQ(timer.selfTest(3), 1);
  std::string out = GetCapturedStdout();
  // rfind with position 0 matches only at the beginning of the text. The times depend on the host,
  // so just the fixed parts are compared; rounds are numbered from 0, which makes 2 the last of
  // three.
  EXPECT_EQ(out.rfind("KaITimer:: selfTest(): starts\n0: time=", 0), 0u) << out;
  EXPECT_NE(out.find("\n2: time="), std::string::npos) << out;
  EXPECT_NE(out.find("KaITimer:: selfTest(): done\n"), std::string::npos) << out;
}

}  // namespace
