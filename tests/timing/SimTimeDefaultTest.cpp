#include <gtest/gtest.h>

#include "platform/KaClock.h"
#include "sim/KaSimTime.h"
#include "utility/KaTimer.h"

namespace {

// Linked with ka_sim_time_default: the program starts on paced simulated time.
TEST(SimTimeDefaultTest, AProgramLinkedForSimulatedTimeStartsOnIt) {
  EXPECT_EQ(kaClock(), &kaSimTime());
  EXPECT_TRUE(kaSimTime().paced());
  kaSimTime().setPaced(false);
  KaTimer timer(100.0);
  timer.start();
  EXPECT_EQ(timer.wait(), 0);
  EXPECT_DOUBLE_EQ(timer.time(), 0.01);
}

}  // namespace
