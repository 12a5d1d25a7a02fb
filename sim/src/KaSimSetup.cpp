#include "sim/KaSimSetup.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "robot/KaArmParamFile.h"
#include "utility/KaDecimal.h"

namespace {

const char kPrefix[] = "KA_SIM_";
const char kConfig[] = "KA_SIM_CONFIG";
// Bounds of the realism settings: beyond them a value is a typing error.
const double kMaxTorque = 1000.0;
const double kMaxCounts = 1000.0;
const double kMaxBacklash = 0.1;

int flagValue(const char* v, int& out) {
  if (strcmp(v, "1") == 0) {
    out = 1;
    return 1;
  }
  if (strcmp(v, "0") == 0) {
    out = 0;
    return 1;
  }
  return 0;
}

// A regular file this process may read (a directory opens, but reads as
// nothing).
int readableFile(const char* path) {
  struct stat st;
  return path[0] != '\0' && stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// The one reader of a setting's numbers. A decimal number as written at p:
// an optional sign, digits with an optional point and exponent, finite; no
// blank before it (strtod would skip one), no hexadecimal, no inf or nan.
// *end: just past it. 1 on success.
int decimalNumber(const char* p, const char** end, double& out) {
  const char* stop = kaDecimalEnd(p);
  if (!stop) return 0;
  errno = 0;
  const double x = strtod(p, nullptr);
  if (errno != 0 || !isfinite(x)) return 0;
  out = x;
  *end = stop;
  return 1;
}

// Numbers separated by commas, blanks allowed around a comma but not before
// the first number nor after the last: their count (at most `most`), or -1.
int numberList(const char* text, double* out, int most) {
  const char* p = text;
  for (int n = 0;;) {
    const char* end = nullptr;
    if (n == most || !decimalNumber(p, &end, out[n])) return -1;
    n++;
    const char* q = end;
    while (*q == ' ') q++;
    if (*q == '\0') return q == end ? n : -1;
    if (*q != ',') return -1;
    q++;
    while (*q == ' ') q++;
    p = q;
  }
}

// One value for every joint or six separated by commas, each within
// lo .. hi. 1 on success.
int jointValues(const char* text, double lo, double hi, double out[6]) {
  double v[6];
  const int n = numberList(text, v, 6);
  if (n != 1 && n != 6) return 0;
  for (int i = 0; i < n; i++)
    if (v[i] < lo || v[i] > hi) return 0;
  for (int i = 0; i < 6; i++) out[i] = v[n == 1 ? 0 : i];
  return 1;
}

}  // namespace

int KaSimSetup::fail(const std::string& what) {
  error_ = what;
  return 0;
}

int KaSimSetup::apply(const char* name, const char* value, KaSimRigConfig& config) {
  const std::string n(name);
  const std::string v(value);
  const std::string where = n + "=\"" + v + "\": ";
  if (n == "KA_SIM_POSE") {
    double pose[6];
    if (numberList(value, pose, 6) != 6)
      return fail(where + "expected six joint angles in radians, separated by commas");
    for (int i = 0; i < 6; i++) {
      const double lo = KaSimPuma560::defaultLower(i), hi = KaSimPuma560::defaultUpper(i);
      if (pose[i] < lo || pose[i] > hi) {
        char text[160];
        snprintf(text, sizeof text, "joint %d at %g rad is outside its range %.4f .. %.4f", i + 1, pose[i],
                 lo, hi);
        return fail(where + text);
      }
    }
    for (int i = 0; i < 6; i++) config.pose[i] = (float)pose[i];
    return 1;
  }
  if (n == "KA_SIM_UNPACED") {
    int on;
    if (!flagValue(value, on)) return fail(where + "expected 1 (as fast as possible) or 0 (paced)");
    config.paced = !on;
    return 1;
  }
  if (n == "KA_SIM_STG_ZERO_AT_START") {
    int on;
    if (!flagValue(value, on))
      return fail(where + "expected 1 (zero at the start pose) or 0 (zero at q = 0)");
    zeroAtStart_ = on;
    for (int i = 0; i < 6; i++) config.stgZeroPose[i] = on ? config.pose[i] : 0.0f;
    return 1;
  }
  if (n == "KA_SIM_WIRING") {
    if (v == "stg")
      config.wiring = KA_SIM_RIG_STG;
    else if (v == "trc")
      config.wiring = KA_SIM_RIG_TRC;
    else
      return fail(where + "expected stg or trc");
    return 1;
  }
  if (n == "KA_SIM_ARM") {
    if (v == "measured")
      config.arm = KA_SIM_ARM_MEASURED;
    else if (v == "model")
      config.arm = KA_SIM_ARM_MODEL;
    else
      return fail(where + "expected measured or model");
    return 1;
  }
  if (n == "KA_SIM_PARAM_FILE") {
    if (!readableFile(value)) return fail(where + "cannot read the file");
    // Through the one reader of parameter files, before anything is built:
    // a file it refuses is no arm to run on.
    KaArmParamFile file(KaSimPuma560::kJoints);
    if (!file.read(value)) return fail(where + "the parameter file cannot be used: " + file.error());
    paramFile_ = v;
    config.paramFile = paramFile_.c_str();
    return 1;
  }
  if (n == "KA_SIM_FAULTS") {
    std::vector<KaSimFault> faults;
    std::string why;
    if (!KaSimFault::parseList(value, faults, why)) return fail(where + why);
    config.faults = faults;
    return 1;
  }
  struct Realism {
    const char* name;
    double lo, hi;
    double* out;
    const char* what;
  };
  const Realism realism[] = {
      {"KA_SIM_TORQUE_OFFSET", -kMaxTorque, kMaxTorque, config.torqueOffset,
       "expected one joint torque in N m for all joints or six separated by commas, each within +-1000"},
      {"KA_SIM_TORQUE_NOISE", 0.0, kMaxTorque, config.torqueNoise,
       "expected one standard deviation in N m for all joints or six separated by commas, each 0 to 1000"},
      {"KA_SIM_ENCODER_NOISE", 0.0, kMaxCounts, config.encoderNoise,
       "expected one standard deviation in counts for all joints or six separated by commas, each 0 to 1000"},
      {"KA_SIM_BACKLASH", 0.0, kMaxBacklash, config.backlash,
       "expected one play in rad for all joints or six separated by commas, each 0 to 0.1"},
  };
  for (const Realism& r : realism) {
    if (n != r.name) continue;
    if (!jointValues(value, r.lo, r.hi, r.out)) return fail(where + r.what);
    return 1;
  }
  if (n == "KA_SIM_SEED") {
    // Digits only: strtoull would take a sign or blanks.
    errno = 0;
    char* end = nullptr;
    const unsigned long long seed = strtoull(value, &end, 10);
    if (v.empty() || v.size() > 20 || v.find_first_not_of("0123456789") != std::string::npos || errno != 0)
      return fail(where + "expected a whole number 0 to 18446744073709551615");
    config.seed = seed;
    return 1;
  }
  if (n == kConfig) return fail(where + "a set-up file cannot name another");
  return fail(n +
              ": unknown setting (known: KA_SIM_POSE, KA_SIM_UNPACED, KA_SIM_WIRING, KA_SIM_ARM, "
              "KA_SIM_PARAM_FILE, KA_SIM_STG_ZERO_AT_START, KA_SIM_FAULTS, KA_SIM_TORQUE_OFFSET, "
              "KA_SIM_TORQUE_NOISE, KA_SIM_ENCODER_NOISE, KA_SIM_BACKLASH, KA_SIM_SEED, KA_SIM_CONFIG)");
}

int KaSimSetup::readFile(const char* path, KaSimRigConfig& config) {
  std::ifstream in(path);
  if (!readableFile(path) || !in)
    return fail(std::string(kConfig) + "=\"" + path + "\": cannot read the file");
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    std::string name = eq == std::string::npos ? line : trim(line.substr(0, eq));
    std::string where = std::string(path) + ":" + std::to_string(number) + ": ";
    if (eq == std::string::npos) return fail(where + "expected NAME=VALUE");
    if (!apply(name.c_str(), trim(line.substr(eq + 1)).c_str(), config)) return fail(where + error_);
  }
  return 1;
}

int KaSimSetup::read(KaSimRigConfig& config, char** environment) {
  error_.clear();
  zeroAtStart_ = -1;
  if (environment == nullptr) return 1;
  const size_t prefix = sizeof kPrefix - 1;
  // The file first, so that the environment wins.
  for (char** e = environment; *e; e++)
    if (strncmp(*e, kConfig, sizeof kConfig - 1) == 0 && (*e)[sizeof kConfig - 1] == '=')
      if (!readFile(*e + sizeof kConfig, config)) return 0;
  for (char** e = environment; *e; e++) {
    if (strncmp(*e, kPrefix, prefix) != 0) continue;
    const char* eq = strchr(*e, '=');
    std::string name = eq ? std::string(*e, eq - *e) : std::string(*e);
    if (name == kConfig) continue;
    if (!apply(name.c_str(), eq ? eq + 1 : "", config)) return 0;
  }
  // Zero at the start pose means the pose finally chosen, whatever the order.
  if (zeroAtStart_ == 1)
    for (int i = 0; i < 6; i++) config.stgZeroPose[i] = config.pose[i];
  return 1;
}
