/*
 * Checks KaUtility's blocking calls and clock readings, first against a scripted clock and then
 * against the host's. The fixture installs its RecordingClock through kaSetClock before each test
 * body and passes nullptr afterwards, so the clock is replaced for the whole process, not per
 * KaUtility. Tests set the clock's answers or its fail flag, call the utility, then compare both
 * the returned value and what the clock was asked. The UtilityHostClock tests skip the fixture and
 * install no clock.
 */
#include <errno.h>
#include <time.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/KaClock.h"
#include "utility/KaUtility.h"

namespace {

// A clock that records what it is asked and answers as told.
class RecordingClock : public KaClock {
public:
  std::vector<struct timespec> sleeps;
  std::vector<long> periods;
  // Nonzero makes the three readings and sleep return -1 with errno set; setPeriod ignores it and
  // still returns 0.
  int fail = 0;
  struct timespec now = {1700000000, 250000000};
  struct timespec since = {42, 500000000};  // the elapsed-time clock
  struct timespec res = {0, 999847};

  int getTime(struct timespec* t) override { return fail ? (errno = EINVAL, -1) : (*t = now, 0); }
  int getElapsed(struct timespec* t) override { return fail ? (errno = EINVAL, -1) : (*t = since, 0); }
  int getResolution(struct timespec* r) override { return fail ? (errno = EINVAL, -1) : (*r = res, 0); }
  int setPeriod(long ns) override {
    periods.push_back(ns);
    return 0;
  }
  int sleep(const struct timespec* d) override {
    // Recorded before the outcome is chosen, so a failed sleep is listed too.
    sleeps.push_back(*d);
    return fail ? (errno = EINTR, -1) : 0;
  }
};

class Utility : public ::testing::Test {
protected:
  RecordingClock clock;
  KaUtility util;
  void SetUp() override { kaSetClock(&clock); }
  void TearDown() override { kaSetClock(nullptr); }
};

// One blocking call and the timespec it must produce, with nanoseconds holding only the part below
// one second.
struct SleepCase {
  const char* name;
  std::function<int(KaUtility&)> call;
  long seconds;
  long nanoseconds;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case prints its name instead
// of the struct's raw bytes.
void PrintTo(const SleepCase& c, std::ostream* os) { *os << c.name; }

class UtilitySleep : public Utility, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(UtilitySleep, AsksTheClockForTheWholeDuration) {
  const SleepCase& c = GetParam();
  EXPECT_EQ(c.call(util), 1);
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0].tv_sec, c.seconds);
  EXPECT_EQ(clock.sleeps[0].tv_nsec, c.nanoseconds);
}

// Three cases carry into whole seconds: 2500001 microseconds is 2 s plus 500001 microseconds,
// hence 500001000 ns.
INSTANTIATE_TEST_SUITE_P(
    Durations, UtilitySleep,
    ::testing::Values(
        SleepCase{"Mili1500", [](KaUtility& u) { return u.miliBlock(1500); }, 1, 500000000},
        SleepCase{"Micro2000", [](KaUtility& u) { return u.microBlock(2000); }, 0, 2000000},
        SleepCase{"Micro2500001", [](KaUtility& u) { return u.microBlock(2500001); }, 2, 500001000},
        SleepCase{"Nano1000000001", [](KaUtility& u) { return u.nanoBlock(1000000001); }, 1, 1}),
    [](const ::testing::TestParamInfo<SleepCase>& info) { return std::string(info.param.name); });

TEST_F(Utility, ANegativeDurationReturnsZeroWithoutSleeping) {
  EXPECT_EQ(util.miliBlock(-1), 0);
  EXPECT_EQ(util.microBlock(-1000000), 0);
  EXPECT_EQ(util.nanoBlock(-5), 0);
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(Utility, AFailedSleepReturnsZero) {
  clock.fail = 1;
  EXPECT_EQ(util.microBlock(2000), 0);
}

TEST_F(Utility, ResolutionRequestsThePeriodAndReturnsTheResolutionGranted) {
  // The request of 0.001 s reaches setPeriod as 1000000 ns, while the result comes from res:
  // 999847 ns is 0.000999847 s.
  EXPECT_DOUBLE_EQ(util.resolution(0.001), 0.000999847);
  ASSERT_EQ(clock.periods.size(), 1u);
  EXPECT_EQ(clock.periods[0], 1000000);
}

TEST_F(Utility, TimeIsTheTimeOfDayAndElapsedTheClockThatOnlyMovesForward) {
  EXPECT_DOUBLE_EQ(util.time(), 1700000000.25);
  EXPECT_DOUBLE_EQ(util.elapsed(), 42.5);
}

TEST_F(Utility, ClockFailuresArePrintedAndGiveZero) {
  clock.fail = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(util.resolution(0.001), 0.0);
  EXPECT_EQ(util.time(), 0.0);
  EXPECT_EQ(util.elapsed(), 0.0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, ::testing::HasSubstr("resolution(): Unable to get clock resolution\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("time(): Unable to get clock time\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("elapsed(): Unable to get clock time\n"));
}

TEST(UtilityHostClock, MicroBlockSleepsAtLeastTheTimeAsked) {
  KaUtility util;
  double before = util.time();
  EXPECT_EQ(util.microBlock(20000), 1);
  // 20000 microseconds is 0.020 s; the bound leaves 1 ms of slack for the two time-of-day
  // readings.
  EXPECT_GE(util.time() - before, 0.019);
}

// On the host, elapsed() is the monotonic clock (which a step of the time of
// day never moves) and time() the real-time clock.
TEST(UtilityHostClock, ElapsedIsTheMonotonicClockAndTimeTheTimeOfDay) {
  KaUtility util;
  struct timespec mono, real;
  clock_gettime(CLOCK_MONOTONIC, &mono);
  clock_gettime(CLOCK_REALTIME, &real);
  // The clocks are read one after another, so half a second allows for delay between the readings.
  EXPECT_NEAR(util.elapsed(), mono.tv_sec + 1e-9 * mono.tv_nsec, 0.5);
  EXPECT_NEAR(util.time(), real.tv_sec + 1e-9 * real.tv_nsec, 0.5);
}

}  // namespace
