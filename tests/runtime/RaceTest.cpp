// The runtime's two threads that touch the arm (the servo thread and the
// stall watchdog's) meeting: what one writes, the other reads whole. These
// are run by the thread-sanitizer build, where an unordered pair of accesses
// ends the test.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "RuntimeFixture.h"

namespace {

// A loop that stalls, then comes back for one more tick: the watchdog's
// thread has stopped the arm and said why; the servo thread reads why.
void stallThenTick() {
  setenv("KA_SERVO_WATCHDOG_MS", "30", 1);
  dup2(2, 1);  // the runtime's texts where the death test reads
  Companions peers;
  startRuntime(peers, 1000);
  const float t[3] = {1, 2, 3};
  servoTicks(t, 5);
  sleepMs(400);  // no tick for 400 ms
  SetTorque(t);
  WaitNextTick();
  _exit(5);  // the program went on
}

TEST(RuntimeThreads, TheReasonOfAStallReachesTheServoThreadWithTheStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stallThenTick(), ::testing::ExitedWithCode(1),
              "servo runtime stopped \\(stall\\): the control program ends");
}

// A stop signal noted on the servo thread, which then hangs: the watchdog's
// thread takes the signal once the arm is safe.
void stuckThroughTerm() {
  setenv("KA_SERVO_WATCHDOG_MS", "30", 1);
  dup2(2, 1);
  Companions peers;
  startRuntime(peers, 1000);
  const float t[3] = {1, 2, 3};
  servoTicks(t, 5);
  raise(SIGTERM);
  sleepMs(3000);  // stuck
  _exit(5);
}

TEST(RuntimeThreads, AStopSignalNotedOnTheServoThreadIsTakenOnTheWatchdogsThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stuckThroughTerm(), ::testing::KilledBySignal(SIGTERM), "servo stopped by signal 15");
}

}  // namespace
