// The settings a run takes from its environment, read once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "KaRuntimeConfig.h"
#include "safety/KaServoWatchdog.h"
#include "runtime/KaTelemetryLayout.h"

namespace {

TEST(RuntimeConfig, TakesEachSettingOnceAndKeepsItWhateverTheEnvironmentDoesLater) {
  unsetenv("KA_TELEMETRY_NAME");
  unsetenv("KA_SERVO_WATCHDOG_MS");
  const KaRuntimeConfig none = KaRuntimeConfig::fromEnvironment();
  EXPECT_STREQ(none.telemetryName(), KA_TELEMETRY_DEFAULT_NAME);
  EXPECT_EQ(none.watchdogMs(), nullptr);

  setenv("KA_TELEMETRY_NAME", "", 1);
  EXPECT_STREQ(KaRuntimeConfig::fromEnvironment().telemetryName(), KA_TELEMETRY_DEFAULT_NAME)
      << "empty: default";

  setenv("KA_TELEMETRY_NAME", "/my-ring", 1);
  setenv("KA_SERVO_WATCHDOG_MS", "40", 1);
  const KaRuntimeConfig set = KaRuntimeConfig::fromEnvironment();
  setenv("KA_TELEMETRY_NAME", "/changed", 1);
  setenv("KA_SERVO_WATCHDOG_MS", "7", 1);
  EXPECT_STREQ(set.telemetryName(), "/my-ring");
  EXPECT_STREQ(set.watchdogMs(), "40");
  unsetenv("KA_TELEMETRY_NAME");
  unsetenv("KA_SERVO_WATCHDOG_MS");
}

// A limit too long to keep must not turn into another, shorter one.
TEST(RuntimeConfig, AWatchdogLimitTooLongToKeepIsRefusedNotCut) {
  setenv("KA_SERVO_WATCHDOG_MS", (std::string(60, '0') + "10").c_str(), 1);
  const KaRuntimeConfig c = KaRuntimeConfig::fromEnvironment();
  unsetenv("KA_SERVO_WATCHDOG_MS");
  int bad = 0;
  KaServoWatchdog::limitFor(1000000, 10000000, c.watchdogMs(), &bad);
  EXPECT_EQ(bad, 1);
}

}  // namespace
