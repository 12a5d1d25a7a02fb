#include "sim/KaSimFault.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>

#include <vector>

namespace {

struct Name {
  // The argument limits count the parts after the name.
  const char* text;
  int kind;
  int minArgs, maxArgs;
};

const Name kNames[] = {
    {"encoder-frozen", KA_SIM_FAULT_ENCODER_FROZEN, 1, 1},
    {"encoder-jump", KA_SIM_FAULT_ENCODER_JUMP, 2, 2},
    {"dac-stuck", KA_SIM_FAULT_DAC_STUCK, 1, 2},
    {"amplifier-power-lost", KA_SIM_FAULT_AMPLIFIER_POWER, 0, 0},
    {"force-saturated", KA_SIM_FAULT_FORCE_SATURATED, 0, 0},
    {"force-silent", KA_SIM_FAULT_FORCE_SILENT, 0, 0},
    {"jr3-card-absent", KA_SIM_FAULT_JR3_CARD_ABSENT, 0, 0},
    {"tick-delay", KA_SIM_FAULT_TICK_DELAY, 1, 1},
    {"accel-silent", KA_SIM_FAULT_ACCEL_SILENT, 0, 0},
};

// A whole finite number, nothing else.
int number(const std::string& s, double& v) {
  if (s.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  v = strtod(s.c_str(), &end);
  // Overflow such as "1e999" sets errno, "3x" stops before the terminator, and "nan" and "inf"
  // convert but are not finite.
  return errno == 0 && end != s.c_str() && *end == '\0' && isfinite(v);
}

}  // namespace

int KaSimFault::parse(const char* text, KaSimFault& fault, std::string& error) {
  // A null text becomes empty and ends as an unknown fault, so the messages below that build a
  // string from text are not reached with null.
  std::string s(text ? text : "");
  // Starts from defaults, so nothing carries over from an earlier parse; after a failure the
  // fields already read stay set.
  fault = KaSimFault();
  size_t at = s.find('@');
  if (at != std::string::npos) {
    const std::string when = s.substr(at + 1);
    s.resize(at);
    if (!number(when, fault.at) || fault.at < 0) {
      error = "fault \"" + std::string(text) + "\": the time after @ must be seconds, 0 or more";
      return 0;
    }
  }
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = s.find(':', start);
    // An empty string still gives one empty part, so parts[0] exists; "dac-stuck:" gives two, the
    // second empty, which number() refuses.
    parts.push_back(s.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  const Name* name = nullptr;
  for (const Name& n : kNames)
    if (parts[0] == n.text) name = &n;
  if (name == nullptr) {
    error = "unknown fault \"" + parts[0] +
            "\" (known: encoder-frozen, encoder-jump, dac-stuck, amplifier-power-lost, force-saturated, "
            "force-silent, jr3-card-absent, accel-silent, tick-delay)";
    return 0;
  }
  const int args = (int)parts.size() - 1;
  if (args < name->minArgs || args > name->maxArgs) {
    error = "fault \"" + std::string(text) + "\": wrong number of arguments";
    return 0;
  }
  fault.kind = name->kind;
  double v;
  if (fault.kind == KA_SIM_FAULT_ENCODER_FROZEN || fault.kind == KA_SIM_FAULT_ENCODER_JUMP ||
      fault.kind == KA_SIM_FAULT_DAC_STUCK) {
    // The table guarantees at least one argument for these kinds, so parts[1] exists.
    if (!number(parts[1], v) || v != floor(v) || v < 1 || v > 6) {
      error = "fault \"" + std::string(text) + "\": the joint must be 1 to 6";
      return 0;
    }
    // Joints are 1 to 6 in the text and 0 to 5 in the fault.
    fault.joint = (int)v - 1;
  }
  if (fault.kind == KA_SIM_FAULT_ENCODER_JUMP) {
    // The bound also keeps the cast to long in range.
    if (!number(parts[2], v) || v != floor(v) || fabs(v) > 1e7) {
      error = "fault \"" + std::string(text) + "\": the jump must be a whole number of counts";
      return 0;
    }
    fault.counts = (long)v;
  }
  // The voltage is optional: without it hasVolts keeps its default.
  if (fault.kind == KA_SIM_FAULT_DAC_STUCK && args == 2) {
    if (!number(parts[2], v) || fabs(v) > 10.0) {
      error = "fault \"" + std::string(text) + "\": the stuck output must be -10 to 10 volts";
      return 0;
    }
    fault.hasVolts = true;
    fault.volts = v;
  }
  if (fault.kind == KA_SIM_FAULT_TICK_DELAY) {
    if (!number(parts[1], v) || v <= 0 || v > 60) {
      error = "fault \"" + std::string(text) + "\": the delay must be more than 0 and at most 60 seconds";
      return 0;
    }
    fault.seconds = v;
  }
  return 1;
}
