/*
 * Copies the environment's texts into fixed arrays and parses them only when asked.
 * fromEnvironment() judges nothing but length, and flags mark what was set where that must differ
 * from empty. torqueCeilings() and ports() then check the stored copies, answering 0 and a phrase
 * in why on refusal.
 */
#include "KaRuntimeConfig.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/KaTelemetryLayout.h"
#include "utility/KaDecimal.h"

namespace {

const int kJoints = 6;

}  // namespace

KaRuntimeConfig::KaRuntimeConfig()
    : telemetryName_(),
      watchdogMs_(),
      hasWatchdogMs_(0),
      torqueLimits_(),
      hasTorqueLimits_(0),
      torqueLimitsTooLong_(0),
      portBase_() {}

KaRuntimeConfig KaRuntimeConfig::fromEnvironment() {
  KaRuntimeConfig c;
  const char* ring = getenv("KA_TELEMETRY_NAME");
  snprintf(c.telemetryName_, sizeof(c.telemetryName_), "%s",
           ring && *ring ? ring : KA_TELEMETRY_DEFAULT_NAME);
  if (const char* limit = getenv("KA_SERVO_WATCHDOG_MS")) {
    // A text too long to keep is no limit: kept as one limitFor refuses.
    snprintf(c.watchdogMs_, sizeof(c.watchdogMs_), "%s", strlen(limit) < sizeof(c.watchdogMs_) ? limit : "?");
    c.hasWatchdogMs_ = 1;
  }
  if (const char* limits = getenv("KA_TORQUE_LIMITS")) {
    // Likewise: never cut into other, fewer ceilings.
    snprintf(c.torqueLimits_, sizeof(c.torqueLimits_), "%s",
             strlen(limits) < sizeof(c.torqueLimits_) ? limits : "");
    // The text kept is empty in this case, so the flag alone lets torqueCeilings() give the true
    // reason. With 160 bytes, 159 characters still fit and 160 set it.
    c.torqueLimitsTooLong_ = strlen(limits) >= sizeof(c.torqueLimits_);
    c.hasTorqueLimits_ = 1;
  }
  if (const char* base = getenv("KA_PORT_BASE")) {
    // Likewise: a text too long is kept as one ports() refuses.
    snprintf(c.portBase_, sizeof(c.portBase_), "%s",
             strlen(base) < sizeof(c.portBase_) ? base : "(too long)");
  }
  return c;
}

// An unset KA_PORT_BASE leaves portBase_ zeroed by the constructor, so fromText() sees the same
// empty text for unset and empty.
int KaRuntimeConfig::ports(KaPortPlan* plan, char* why, int whyBytes) const {
  *plan = KaPortPlan();
  return KaPortPlan::fromText(portBase_, plan, why, whyBytes);
}

int KaRuntimeConfig::torqueCeilings(const float* fullScale, float* ceiling, char* why, int whyBytes) const {
  for (int k = 0; k < kJoints; k++) ceiling[k] = fullScale ? fullScale[k] : INFINITY;
  if (why && whyBytes > 0) why[0] = 0;
  if (!hasTorqueLimits_) return 1;
  if (torqueLimitsTooLong_) {
    snprintf(why, whyBytes, "longer than six ceilings can be (%d characters at most)",
             (int)sizeof(torqueLimits_) - 1);
    return 0;
  }
  // Values gather here and reach ceiling only once all six have passed, so a refusal at joint 6
  // leaves no joint lowered.
  float given[kJoints];
  const char* p = torqueLimits_;
  for (int k = 0; k < kJoints; k++) {
    const char* end = strchr(p, ',');
    if (!end) end = p + strlen(p);
    // "30,30,30" ends without a comma at k = 2 and is refused as holding 3.
    if (k < kJoints - 1 && *end != ',') {
      snprintf(why, whyBytes, "\"%s\" holds %d of the six ceilings", torqueLimits_, k + 1);
      return 0;
    }
    if (k == kJoints - 1 && *end != 0) {
      snprintf(why, whyBytes, "\"%s\" holds more than six ceilings", torqueLimits_);
      return 0;
    }
    char text[48];
    const int n = (int)(end - p);
    snprintf(text, sizeof(text), "%.*s", n < 47 ? n : 47, p);
    errno = 0;
    // The number must end exactly at the comma or the end of the text; otherwise NAN makes the
    // isfinite test below refuse it. errno, cleared before, catches values out of double's range.
    const double v = kaDecimalEnd(p) == end ? strtod(text, nullptr) : NAN;
    if (errno != 0 || !isfinite(v) || n > 47) {
      snprintf(why, whyBytes, "joint %d: \"%s\" is not a decimal number", k + 1, text);
      return 0;
    }
    // Tested as the float that is stored: a positive double too small for a float becomes 0 and is
    // refused.
    if (!((float)v > 0.0f)) {
      snprintf(why, whyBytes, "joint %d: %s N m is not above 0", k + 1, text);
      return 0;
    }
    if (fullScale && (float)v > fullScale[k]) {
      snprintf(why, whyBytes, "joint %d: %s N m is above the board's full scale, %.1f N m", k + 1, text,
               (double)fullScale[k]);
      return 0;
    }
    given[k] = (float)v;
    p = *end ? end + 1 : end;
  }
  for (int k = 0; k < kJoints; k++) ceiling[k] = given[k];
  return 1;
}
