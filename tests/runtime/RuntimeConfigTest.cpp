// The settings a run takes from its environment, read once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <ostream>
#include <string>

#include "KaRuntimeConfig.h"
#include "network/KaProtocol.h"
#include "safety/KaServoWatchdog.h"
#include "runtime/KaTelemetryLayout.h"

namespace {

// Checks the settings object as a snapshot, in three steps: both variables unset, the name set but
// empty, then both set and changed after the object was built. The last step tells a kept copy
// from a fresh look at the environment.
TEST(RuntimeConfig, TakesEachSettingOnceAndKeepsItWhateverTheEnvironmentDoesLater) {
  unsetenv("KA_TELEMETRY_NAME");
  unsetenv("KA_SERVO_WATCHDOG_MS");
  const KaRuntimeConfig none = KaRuntimeConfig::fromEnvironment();
  EXPECT_STREQ(none.telemetryName(), KA_TELEMETRY_DEFAULT_NAME);
  // Unset comes back as a null pointer, unlike the name, which falls back to a default text.
  EXPECT_EQ(none.watchdogMs(), nullptr);

  setenv("KA_TELEMETRY_NAME", "", 1);
  EXPECT_STREQ(KaRuntimeConfig::fromEnvironment().telemetryName(), KA_TELEMETRY_DEFAULT_NAME)
      << "empty: default";

  setenv("KA_TELEMETRY_NAME", "/my-ring", 1);
  setenv("KA_SERVO_WATCHDOG_MS", "40", 1);
  const KaRuntimeConfig set = KaRuntimeConfig::fromEnvironment();
  // The object already exists here. If its getters asked the environment again, they would return
  // "/changed" and "7" instead of "/my-ring" and "40".
  setenv("KA_TELEMETRY_NAME", "/changed", 1);
  setenv("KA_SERVO_WATCHDOG_MS", "7", 1);
  EXPECT_STREQ(set.telemetryName(), "/my-ring");
  EXPECT_STREQ(set.watchdogMs(), "40");
  // The environment belongs to the whole process, so a value left here would reach the tests that
  // run after this one.
  unsetenv("KA_TELEMETRY_NAME");
  unsetenv("KA_SERVO_WATCHDOG_MS");
}

// A limit too long to keep must not turn into another, shorter one.
TEST(RuntimeConfig, AWatchdogLimitTooLongToKeepIsRefusedNotCut) {
  // Sixty zeros and then "10" make 62 characters that still read as the number 10. A copy cut one
  // character short would read as 1, a valid but different limit.
  setenv("KA_SERVO_WATCHDOG_MS", (std::string(60, '0') + "10").c_str(), 1);
  const KaRuntimeConfig c = KaRuntimeConfig::fromEnvironment();
  unsetenv("KA_SERVO_WATCHDOG_MS");
  // Starts at 0, so the 1 expected below can only come from limitFor. The limit it returns is
  // ignored; only the refusal counts.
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
  // An accepted case is checked against ceiling, a refused one against why, which need only be a
  // part of the reason given. The empty ceiling of a refused case is never compared.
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
    // An ASSERT, because the branch below trusts c.ok to say whether ceiling or why holds the
    // result to check.
    ASSERT_EQ(config.torqueCeilings(full, ceiling, why, sizeof(why)), c.ok) << label << ": " << why;
    if (c.ok) {
      for (int k = 0; k < 6; k++) EXPECT_FLOAT_EQ(ceiling[k], c.ceiling[k]) << label << ", joint " << k + 1;
    } else {
      EXPECT_NE(std::string(why).find(c.why), std::string::npos) << label << ": " << why;
      // The array is not initialised, so the parse itself must have filled all six. With
      // "100,100,50,10,10,-3" five joints are good before the sixth fails, yet joint 1 must read
      // 222.9, not 100.
      for (int k = 0; k < 6; k++)
        EXPECT_EQ(ceiling[k], full[k]) << label << ": a refusal leaves the full scale";
    }
  }
  // An arm that knows no full scale has no ceiling but the one given.
  setenv("KA_TORQUE_LIMITS", "5000,100,50,10,10,10", 1);
  float ceiling[6];
  char why[200];
  // 5000 is far above the 222.9 that bounded joint 1 in the cases; with a null full scale it is
  // accepted as given.
  EXPECT_EQ(KaRuntimeConfig::fromEnvironment().torqueCeilings(nullptr, ceiling, why, sizeof(why)), 1) << why;
  EXPECT_EQ(ceiling[0], 5000.0f);
  unsetenv("KA_TORQUE_LIMITS");
  EXPECT_EQ(KaRuntimeConfig::fromEnvironment().torqueCeilings(nullptr, ceiling, why, sizeof(why)), 1);
  // With neither a full scale nor a setting, the ceiling is infinite, so no finite torque exceeds
  // it.
  EXPECT_TRUE(std::isinf(ceiling[0]));
}

}  // namespace

namespace {

// KA_PORT_BASE moves the session's four ports together; unset or empty, the
// fixed ports stay; anything but a plain number putting all four within
// 1024..65535 is refused with the text named, and the plan stays the default.
struct PortBaseCase {
  // Becomes the last part of the test's name, so it must be unique and hold no spaces or
  // punctuation.
  const char* name;
  const char* value;  // null: unset
  int usable;
  int base;          // when usable
  const char* said;  // in the reason, when refused
};

// The highest port is the base plus 300, which sets the upper edge: 65235 ends at 65535 and
// passes, while 65236 would need 65536.
const PortBaseCase kPortBaseCases[] = {
    {"Unset", nullptr, 1, 5100, ""},
    {"Empty", "", 1, 5100, ""},
    {"Default", "5100", 1, 5100, ""},
    {"ATestBase", "20400", 1, 20400, ""},
    {"Lowest", "1024", 1, 1024, ""},
    {"HighestWholePlan", "65235", 1, 65235, ""},
    {"LeadingZeros", "05100", 1, 5100, ""},
    {"BelowPrivileged", "1023", 0, 0, "1023"},
    {"ViewBeyond65535", "65236", 0, 0, "65236..65536"},
    {"FarBeyond", "99999", 0, 0, "99999"},
    {"Zero", "0", 0, 0, "outside 1024..65535"},
    {"TooManyDigits", "0000005100", 0, 0, "not a port number"},
    {"Letters", "abc", 0, 0, "\"abc\" is not a port number"},
    {"TrailingText", "5100x", 0, 0, "not a port number"},
    {"Negative", "-5100", 0, 0, "not a port number"},
    {"Signed", "+5100", 0, 0, "not a port number"},
    {"Space", " 5100", 0, 0, "not a port number"},
    {"Hexadecimal", "0x13ec", 0, 0, "not a port number"},
    {"Decimal", "5100.0", 0, 0, "not a port number"},
    {"TooLongToKeep", "5100                                        ", 0, 0, "not a port number"},
};

// Named by its case, so the test's name stays the same from run to run.
void PrintTo(const PortBaseCase& c, std::ostream* os) { *os << c.name; }

class PortBase : public ::testing::TestWithParam<PortBaseCase> {};

// Reads the same text by two routes, through the settings object and directly into a port plan,
// and expects both to accept or refuse alike.
TEST_P(PortBase, GivesAllFourPortsOrRefusesNamingTheText) {
  const PortBaseCase& c = GetParam();
  if (c.value)
    setenv("KA_PORT_BASE", c.value, 1);
  else
    unsetenv("KA_PORT_BASE");
  const KaRuntimeConfig config = KaRuntimeConfig::fromEnvironment();
  KaPortPlan direct;
  char directWhy[200];
  // Must run before the setenv below, since it reads the environment at the moment of the call.
  const int directOk = KaPortPlan::fromEnvironment(&direct, directWhy, sizeof(directWhy));
  setenv("KA_PORT_BASE", "30000", 1);  // read once: a later change is not seen
  KaPortPlan plan;
  // Filled beforehand so that the empty text expected on success proves ports() cleared it.
  char why[200] = "unchanged";
  const int ok = config.ports(&plan, why, sizeof(why));
  unsetenv("KA_PORT_BASE");

  EXPECT_EQ(ok, c.usable) << why;
  EXPECT_EQ(directOk, c.usable) << directWhy;
  if (c.usable) {
    EXPECT_STREQ(why, "");
    EXPECT_EQ(plan.command(), c.base);
    // The other ports lie at fixed steps above the base: 20400 gives 20500, 20600 and 20700.
    EXPECT_EQ(plan.console(), c.base + 100);
    EXPECT_EQ(plan.gather(), c.base + 200);
    EXPECT_EQ(plan.view(), c.base + 300);
    EXPECT_EQ(direct.base(), c.base);
  } else {
    EXPECT_NE(std::string(why).find(c.said), std::string::npos) << why;
    // rfind from position 0 can match only at the start, so this tests that the reason begins with
    // the variable's name.
    EXPECT_EQ(std::string(directWhy).rfind("KA_PORT_BASE: ", 0), 0u) << directWhy;
    EXPECT_EQ(plan.command(), KA_PORT_COMMAND) << "a refused base leaves the defaults";
    EXPECT_EQ(direct.base(), KA_PORT_COMMAND);
  }
}

// The lambda names each instance after its case instead of its index, so a failure reads as, say,
// PortBase with the ending "/Lowest".
INSTANTIATE_TEST_SUITE_P(RuntimeConfig, PortBase, ::testing::ValuesIn(kPortBaseCases),
                         [](const ::testing::TestParamInfo<PortBaseCase>& info) { return info.param.name; });

}  // namespace
