// The settings a run takes from its environment, read once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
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

namespace {

// KA_TORQUE_LIMITS lowers the board's full scale joint by joint; anything
// else ends the run before power-on, so the parse refuses every text that
// is not six plain numbers within it.
TEST(RuntimeConfig, TorqueLimitsLowerTheFullScaleAndRefuseAnythingButSixNumbersWithinIt) {
  const float full[6] = {222.9f, 190.5f, 130.1f, 44.4f, 38.8f, 45.5f};
  struct Case {
    const char* text;  // null: unset
    int ok;
    float ceiling[6];
    const char* why;
  } const cases[] = {
      {nullptr, 1, {222.9f, 190.5f, 130.1f, 44.4f, 38.8f, 45.5f}, ""},
      {"100,100,50,10,10,10", 1, {100, 100, 50, 10, 10, 10}, ""},
      {"222.9,190.5,1.3e2,44.4,38.8,45.5", 1, {222.9f, 190.5f, 130.0f, 44.4f, 38.8f, 45.5f}, ""},
      {"100,100,50,10,10", 0, {}, "holds 5 of the six ceilings"},
      {"100,100,50,10,10,10,10", 0, {}, "more than six"},
      {"", 0, {}, "holds 1 of the six ceilings"},
      {"1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,"
       "1,1,1,1,1,1,"
       "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1",
       0,
       {},
       "longer than six ceilings can be"},
      {"100,100,50,10,10,", 0, {}, "joint 6: \"\" is not a decimal number"},
      {"100, 100,50,10,10,10", 0, {}, "joint 2: \" 100\" is not a decimal number"},
      {"0x10,100,50,10,10,10", 0, {}, "joint 1: \"0x10\" is not a decimal number"},
      {"100,inf,50,10,10,10", 0, {}, "joint 2: \"inf\""},
      {"100,100,nan,10,10,10", 0, {}, "joint 3: \"nan\""},
      {"100,100,50,1e999,10,10", 0, {}, "joint 4: \"1e999\""},
      {"100,100,50,10,0,10", 0, {}, "joint 5: 0 N m is not above 0"},
      {"100,100,50,10,10,-3", 0, {}, "joint 6: -3 N m is not above 0"},
      {"100,100,50,10,10,1e-60", 0, {}, "joint 6: 1e-60 N m is not above 0"},
      {"300,100,50,10,10,10", 0, {}, "joint 1: 300 N m is above the board's full scale, 222.9 N m"},
      {"100,100,50,10,38.9,10", 0, {}, "joint 5: 38.9 N m is above"},
  };
  for (const Case& c : cases) {
    if (c.text)
      setenv("KA_TORQUE_LIMITS", c.text, 1);
    else
      unsetenv("KA_TORQUE_LIMITS");
    const KaRuntimeConfig config = KaRuntimeConfig::fromEnvironment();
    float ceiling[6];
    char why[200];
    const std::string label = c.text ? c.text : "(unset)";
    ASSERT_EQ(config.torqueCeilings(full, ceiling, why, sizeof(why)), c.ok) << label << ": " << why;
    if (c.ok) {
      for (int k = 0; k < 6; k++) EXPECT_FLOAT_EQ(ceiling[k], c.ceiling[k]) << label << ", joint " << k + 1;
    } else {
      EXPECT_NE(std::string(why).find(c.why), std::string::npos) << label << ": " << why;
      for (int k = 0; k < 6; k++)
        EXPECT_EQ(ceiling[k], full[k]) << label << ": a refusal leaves the full scale";
    }
  }
  // An arm that knows no full scale has no ceiling but the one given.
  setenv("KA_TORQUE_LIMITS", "5000,100,50,10,10,10", 1);
  float ceiling[6];
  char why[200];
  EXPECT_EQ(KaRuntimeConfig::fromEnvironment().torqueCeilings(nullptr, ceiling, why, sizeof(why)), 1) << why;
  EXPECT_EQ(ceiling[0], 5000.0f);
  unsetenv("KA_TORQUE_LIMITS");
  EXPECT_EQ(KaRuntimeConfig::fromEnvironment().torqueCeilings(nullptr, ceiling, why, sizeof(why)), 1);
  EXPECT_TRUE(std::isinf(ceiling[0]));
}

}  // namespace
