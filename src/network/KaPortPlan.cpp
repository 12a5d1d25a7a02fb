/*
 * Turns a base port given as text into a port plan, or explains in why what is wrong with it.
 * fromEnvironment feeds KA_PORT_BASE to fromText, where null or empty text selects the default
 * plan. On failure the caller's plan stays untouched.
 */
#include "network/KaPortPlan.h"

#include <stdio.h>
#include <stdlib.h>

#include "network/KaProtocol.h"

static_assert((int)KaPortPlan::kDefaultBase == (int)KA_PORT_COMMAND &&
                  KA_PORT_CONSOLE == KA_PORT_COMMAND + 100 && KA_PORT_GATHER == KA_PORT_COMMAND + 200 &&
                  KA_PORT_VIEW == KA_PORT_COMMAND + 300,
              "the fixed ports are the plan of the default base");

KaPortPlan::KaPortPlan() : base_(kDefaultBase) {}

int KaPortPlan::fromText(const char* text, KaPortPlan* plan, char* why, int whyBytes) {
  if (why && whyBytes > 0) why[0] = 0;
  if (!text || !*text) {
    *plan = KaPortPlan();
    return 1;
  }
  long base = 0;
  int digits = 0;
  for (const char* p = text; *p; p++, digits++) {
    // Six characters at most keep base at or below 999999, so the sum cannot overflow. Leading
    // zeros count: "0010000" is refused for its seventh character.
    if (*p < '0' || *p > '9' || digits >= 6) {
      if (why) snprintf(why, whyBytes, "\"%.40s\" is not a port number (digits only)", text);
      return 0;
    }
    base = base * 10 + (*p - '0');
  }
  // The highest port of the plan, base + kSpan, must be in range too, not just the base.
  if (base < kLowest || base + kSpan > kHighest) {
    if (why)
      snprintf(why, whyBytes, "%ld puts the ports at %ld..%ld, outside %d..%d (a base from %d to %d)", base,
               base, base + kSpan, kLowest, kHighest, kLowest, kHighest - kSpan);
    return 0;
  }
  plan->base_ = (int)base;
  return 1;
}

int KaPortPlan::fromEnvironment(KaPortPlan* plan, char* why, int whyBytes) {
  char reason[160];
  if (fromText(getenv("KA_PORT_BASE"), plan, reason, sizeof(reason))) {
    if (why && whyBytes > 0) why[0] = 0;
    return 1;
  }
  if (why) snprintf(why, whyBytes, "KA_PORT_BASE: %s", reason);
  return 0;
}
