#ifndef KA_TEST_HWDIAG_RUN_PROGRAM_H
#define KA_TEST_HWDIAG_RUN_PROGRAM_H

// Runs a program as a child process with arguments and extra environment
// variables, and collects what it printed and how it ended.
#include <string>
#include <vector>

struct ProgramRun {
  int status = -1;  // exit status, or 128 + the signal that ended it; -1: not run or timed out
  std::string out;  // standard output
  std::string err;  // standard error
};

// What a child does between fork and exec; returns 0 to go on, or an exit
// status for the child to end with instead (the run then reports it).
typedef int (*ChildPrepare)();

// Runs path with args (argv[1] on), the test's environment plus env
// ("NAME=value" entries), stdin from /dev/null. A child still running after
// timeoutMs (times sanitizerSlowdown()) is killed (status -1). The child also
// dies with the test.
ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}, int timeoutMs = 60000,
                      ChildPrepare prepare = nullptr, int signalAfterMs = -1, int signal = 0);

// How many times a time limit is stretched in this build: a sanitizer's
// build runs the programs many times slower (armid's dry run 15 times), and
// a limit that guards against a hang is no measure of speed.
int sanitizerSlowdown();

// The lines of a text, without their newlines.
std::vector<std::string> lines(const std::string& text);

#endif
