#ifndef KA_RECORD_SIGNALS_H
#define KA_RECORD_SIGNALS_H

#include <string>
#include <vector>

#include "runtime/KaTelemetryLayout.h"

// Which signals a recording keeps: the ring's own (tick, time, status, and
// the six-joint q, dq, tau, force, accel) and the program's own signals by
// their names. parse() takes armrecord's --signals list: comma-separated
// names; without a list every signal is kept, the program's own included
// whatever their names turn out to be. A name that is not one of the ring's
// is a program signal, which only the run can confirm: missingUser() tells
// which of them a program's names lack.
class KaRecordSignals {
public:
  enum Builtin { TICK, TIME, STATUS, Q, DQ, TAU, FORCE, ACCEL, BUILTINS };

  KaRecordSignals();

  // 1, or 0 with the reason in error() (an empty name, a name that is not
  // [A-Za-z_][A-Za-z0-9_]* of at most 23 characters, a name twice).
  int parse(const std::string& list);
  const std::string& error() const { return error_; }

  int has(Builtin b) const { return builtin_[b]; }
  // 1 when a program signal of this name is kept.
  int keepsUser(const char* name) const;
  // Program signals asked for by name (empty when all are kept).
  const std::vector<std::string>& userNames() const { return user_; }
  // The first program signal asked for by name that is not among the
  // program's names[0 .. count - 1], or "" when each is there (or all are
  // kept).
  std::string missingUser(const char names[][KA_TELEMETRY_NAME_BYTES], int count) const;
  int allUsers() const { return allUsers_; }

  static const char* name(Builtin b);
  static int width(Builtin b);  // 1 or 6
  // 1 when name is one of the ring's own signals.
  static int isBuiltin(const std::string& name);
  // The variable or column name a program signal gets in a file: its own,
  // unless that is one of the ring's signals or does not start with a
  // letter (MATLAB's rule for a variable): then "user_" before it.
  static std::string fileName(const std::string& userName);

private:
  int builtin_[BUILTINS];
  int allUsers_;
  std::vector<std::string> user_;
  std::string error_;
};

#endif
