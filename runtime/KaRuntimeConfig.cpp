#include "KaRuntimeConfig.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/KaTelemetryLayout.h"

KaRuntimeConfig::KaRuntimeConfig() : telemetryName_(), watchdogMs_(), hasWatchdogMs_(0) {}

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
  return c;
}
