// KaTimer's time base: elapsed time, which a step of the time of day (a
// clock set by hand or by a time service) never bends or reverses.

#include <gtest/gtest.h>

#include "platform/KaClock.h"
#include "utility/KaTimer.h"

namespace {

// The time of day and the elapsed-time clock, each set by the test.
class SteppedClock : public KaClock {
public:
  struct timespec timeOfDay = {1700000000, 0};
  struct timespec elapsed = {100, 0};
  int getTime(struct timespec* t) override { return *t = timeOfDay, 0; }
  int getElapsed(struct timespec* t) override { return *t = elapsed, 0; }
  int getResolution(struct timespec* r) override { return r->tv_sec = 0, r->tv_nsec = 1000000, 0; }
  int setPeriod(long) override { return 0; }
  int sleep(const struct timespec*) override { return 0; }
};

TEST(TimerTime, FollowsElapsedTimeWhateverTheTimeOfDayDoes) {
  SteppedClock clock;
  kaSetClock(&clock);
  {
    KaTimer timer(1000);
    clock.elapsed.tv_nsec = 250000000;
    clock.timeOfDay.tv_sec -= 3600;  // the time of day set back an hour
    EXPECT_DOUBLE_EQ(timer.time(), 0.25);
    EXPECT_DOUBLE_EQ(timer.timeGlobal(), 1700000000.0 - 3600);
    clock.timeOfDay.tv_sec += 7200;  // and forward two
    clock.elapsed.tv_sec = 101;
    EXPECT_DOUBLE_EQ(timer.time(), 1.25);
    timer.zero();
    EXPECT_DOUBLE_EQ(timer.time(), 0.0);
  }
  kaSetClock(nullptr);
}

}  // namespace
