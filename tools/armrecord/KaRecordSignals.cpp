/*
 * Holds the choice of signals that a recording consults. It starts with everything kept; parse()
 * clears that and sorts each listed name into the built-in flags or the list of program names,
 * from which the queries answer. When parse() returns 0, the choice holds only the names before
 * the refused one.
 */
#include "KaRecordSignals.h"

#include <string.h>

namespace {

// Indexed by Builtin, so the order must match the enum.
const char* const kNames[KaRecordSignals::BUILTINS] = {"tick", "time", "status", "q",
                                                       "dq",   "tau",  "force",  "accel"};

int validName(const std::string& n) {
  // The bound leaves room for the terminating zero.
  if (n.empty() || n.size() >= static_cast<size_t>(KA_TELEMETRY_NAME_BYTES)) return 0;
  for (size_t i = 0; i < n.size(); i++) {
    const char c = n[i];
    const int alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const int digit = c >= '0' && c <= '9';
    if (!alpha && !(digit && i > 0)) return 0;
  }
  return 1;
}

}  // namespace

KaRecordSignals::KaRecordSignals() : builtin_(), allUsers_(1) {
  for (int& b : builtin_) b = 1;
}

const char* KaRecordSignals::name(Builtin b) { return kNames[b]; }

// Relies on the enum order: everything from Q on has six values.
int KaRecordSignals::width(Builtin b) { return b >= Q ? 6 : 1; }

int KaRecordSignals::isBuiltin(const std::string& n) {
  for (const char* k : kNames)
    if (n == k) return 1;
  return 0;
}

std::string KaRecordSignals::fileName(const std::string& userName) {
  // "grip" stays as it is, while "tick" becomes "user_tick" and "_x" becomes "user__x"; an empty
  // name counts as not starting with a letter.
  const char c = userName.empty() ? '_' : userName[0];
  const int letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (isBuiltin(userName) || !letter) return "user_" + userName;
  return userName;
}

int KaRecordSignals::parse(const std::string& list) {
  for (int& b : builtin_) b = 0;
  allUsers_ = 0;
  user_.clear();
  std::vector<std::string> seen;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    // "q,,tau" and "q," both yield an empty name, which is refused.
    const std::string n = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!validName(n)) {
      error_ = n.empty() ? "an empty name in the signal list" : "not a signal name: \"" + n + "\"";
      return 0;
    }
    for (const std::string& s : seen)
      if (s == n) {
        error_ = "\"" + n + "\" is named twice";
        return 0;
      }
    seen.push_back(n);
    int builtin = 0;
    for (int b = 0; b < BUILTINS; b++)
      if (n == kNames[b]) builtin_[b] = builtin = 1;
    if (!builtin) {
      if (user_.size() == static_cast<size_t>(KA_TELEMETRY_USER_SIGNALS)) {
        error_ = "more program signals named than a program can publish (8)";
        return 0;
      }
      user_.push_back(n);
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return 1;
}

// A program signal that shares a built-in's name is kept only without a list, since parse() takes
// "q" as the ring's own.
int KaRecordSignals::keepsUser(const char* n) const {
  if (allUsers_) return 1;
  for (const std::string& u : user_)
    if (u == n) return 1;
  return 0;
}

std::string KaRecordSignals::missingUser(const char names[][KA_TELEMETRY_NAME_BYTES], int count) const {
  for (const std::string& u : user_) {
    int found = 0;
    for (int i = 0; i < count && !found; i++) found = u == names[i];
    if (!found) return u;
  }
  return "";
}
