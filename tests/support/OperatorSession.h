#ifndef KA_TEST_SUPPORT_OPERATOR_SESSION_H
#define KA_TEST_SUPPORT_OPERATOR_SESSION_H

// A whole session as processes on the system's ports: gather, the example
// control program and user, started the way an operator starts them, with
// user's standard input a pipe the test types into. Each program's output
// goes to a log of its own in the scratch directory.
//
// Header only; the test program names the programs by the compile
// definitions GATHER_PROGRAM and USER_PROGRAM (and HOLD_PROGRAM, the
// example, for OperatorSession).

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "support/Processes.h"

// The three programs of a session, started on request: startSession(control)
// returns once the control program (a path) says it is running; every child
// is killed at the end of the test whatever happens.
class OperatorSessionPrograms : public ::testing::Test {
protected:
  ScratchDir dir;
  Children children;
  pid_t gather = -1, servo = -1, user = -1;
  int console = -1;  // user's standard input

  // The log of "gather", "servo" or "user".
  std::string log(const char* name) { return dir.path + "/" + name + ".log"; }

  void startSession(const std::string& control) {
    ASSERT_FALSE(listening(testPorts().command()) || listening(testPorts().console()) ||
                 listening(testPorts().gather()))
        << "ports in use";
    gather = children.spawn(GATHER_PROGRAM, -1, log("gather"));
    servo = children.spawn(control, -1, log("servo"));
    ASSERT_TRUE(awaitListening(testPorts().command()) && awaitListening(testPorts().gather()) &&
                awaitListening(testPorts().console()))
        << readFile(log("servo"));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    user = children.spawn(USER_PROGRAM, fds[0], log("user"));
    close(fds[0]);
    console = fds[1];
    ASSERT_GT(user, 0);
    std::string s = awaitText(log("servo"), "running at", 10000);
    ASSERT_NE(s.find("running at"), std::string::npos) << s;
  }
  void TearDown() override {
    if (console >= 0) close(console);
  }
  // Types one line at user's prompt.
  void type(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(console, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    sleepMs(20);  // user pauses between lines too
  }
};

#ifdef HOLD_PROGRAM
// The example's session, started before each test.
class OperatorSession : public OperatorSessionPrograms {
protected:
  void SetUp() override { startSession(HOLD_PROGRAM); }
};
#endif

#endif
