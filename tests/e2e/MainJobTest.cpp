// The framework end to end: gather, the example control program on the
// simulated arm, and user as processes on the system's ports, driven through
// user's standard input the way an operator types.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "network/KaProtocol.h"
#include "network/KaServerSocket.h"
#include "support/OperatorSession.h"
#include "support/Processes.h"

namespace {

const double kPeriod = 1e-3;  // the example's servo period
const double kHalfPi = 1.5707963267948966;

class MainJob : public OperatorSession {
protected:
  // The pose of the last "where" answer that comes within ms.
  std::vector<double> where(int ms = 3000) {
    int before = count(readFile(log("servo")), "holdAndMove: time ");
    type("where");
    std::vector<double> pose;
    for (int waited = 0; waited <= ms; waited += 10) {
      std::string s = readFile(log("servo"));
      if (count(s, "holdAndMove: time ") > before) {
        size_t at = s.rfind("holdAndMove: time ");
        double t, a, b, c;
        if (sscanf(s.c_str() + at, "holdAndMove: time %lf q %lf %lf %lf", &t, &a, &b, &c) == 4)
          pose = {t, a, b, c};
        break;
      }
      sleepMs(10);
    }
    return pose;
  }
  static int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
  }
};

// Facts about a recorded MAT-file, computed by scipy.
struct Recording {
  int rows = -1, cols = -1;
  int onePeriod = -1;  // time steps of exactly one period
  int offGrid = -1;    // time steps that are not a whole number of periods
  double firstQ[3], lastQ[3];
  double lastTorque[3];
};

Recording loadRecording(const std::string& file) {
  std::string cmd =
      "/usr/bin/python3 -c \""
      "import sys, numpy as np, scipy.io\n"
      "A = scipy.io.loadmat(sys.argv[1])['A'].astype(float)\n"
      "d = np.diff(A[:, 0]) / " +
      std::to_string(kPeriod) +
      "\n"
      "k = np.round(d)\n"
      "print(A.shape[0], A.shape[1], int(np.sum(np.abs(d - 1) < 1e-3)), "
      "int(np.sum((np.abs(d - k) > 1e-3) | (k < 1))), "
      "*A[0, 1:4], *A[-1, 1:4], *A[-1, 4:7])\" " +
      file + " 2>&1";
  Recording r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  if (fscanf(p, "%d %d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf", &r.rows, &r.cols, &r.onePeriod, &r.offGrid,
             &r.firstQ[0], &r.firstQ[1], &r.firstQ[2], &r.lastQ[0], &r.lastQ[1], &r.lastQ[2],
             &r.lastTorque[0], &r.lastTorque[1], &r.lastTorque[2]) != 13)
    r.rows = -1;
  pclose(p);
  return r;
}

TEST_F(MainJob, ARecordedMoveLandsInTheMatFileOneRowPerTick) {
  const std::string mat = dir.path + "/move.mat";
  type("record 3 " + mat);
  sleepMs(300);
  type("move 0.3 -1.2 0.4");
  std::string g = awaitText(log("gather"), "data are saved", 15000);
  ASSERT_NE(g.find("(3000) data are saved in <" + mat + ">"), std::string::npos) << g;
  // The control program hears of the save at its next tick after gather's.
  EXPECT_NE(awaitText(log("servo"), "gather done!", 5000).find("gather done!"), std::string::npos);
  type("exit");
  EXPECT_EQ(children.awaitExit(user, 5000), 0);
  EXPECT_EQ(children.awaitExit(gather, 5000), 0);
  EXPECT_EQ(children.awaitExit(servo, 5000), 0);

  Recording r = loadRecording(mat);
  ASSERT_EQ(r.rows, 3000);
  EXPECT_EQ(r.cols, 7);  // time, three joint angles, three torques
  // Every sample was taken on a tick, and every tick of the recording is
  // there: the runtime keeps each sample offered until the logger takes it.
  EXPECT_EQ(r.offGrid, 0);
  EXPECT_EQ(r.onePeriod, 2999);
  // Held at the start pose (the simulated arm starts at q = 0), then moved.
  EXPECT_NEAR(r.firstQ[0], 0.0, 0.01);
  EXPECT_NEAR(r.firstQ[1], -kHalfPi, 0.01);
  EXPECT_NEAR(r.firstQ[2], 0.0, 0.01);
  // A PD hold stops where friction balances it: the measured arm breaks away
  // at up to 17 N m on joint 2 and 1.3 N m on joint 5, against the
  // example's 1600 and 100 N m/rad, so up to about 13 mrad short.
  EXPECT_NEAR(r.lastQ[0], 0.3, 0.02);
  EXPECT_NEAR(r.lastQ[1], -1.2, 0.02);
  EXPECT_NEAR(r.lastQ[2], 0.4, 0.02);
  // Holding against gravity takes torque on joint 2.
  EXPECT_GT(std::abs(r.lastTorque[0]), 1.0);
}

// A session at a base of its own (KA_PORT_BASE, as CTest gives this
// program) beside another that holds the fixed ports: every program of it
// finds its peers at the base, records and ends, and nothing of it knocks on
// the fixed ports.
class MainJobBesideAnother : public OperatorSessionPrograms {};

TEST_F(MainJobBesideAnother, RunsWholeAtItsBaseWhileTheFixedPortsAreHeld) {
  const KaPortPlan ports = testPorts();
  if (ports.base() == KA_PORT_COMMAND) GTEST_SKIP() << "needs KA_PORT_BASE away from 5100 (CTest sets one)";
  // Held here, or already by a session of this host's: either way taken.
  const KaServerSocket held[] = {KaServerSocket(KA_PORT_COMMAND), KaServerSocket(KA_PORT_CONSOLE),
                                 KaServerSocket(KA_PORT_GATHER), KaServerSocket(KA_PORT_VIEW)};
  for (int port : {KA_PORT_COMMAND, KA_PORT_CONSOLE, KA_PORT_GATHER, KA_PORT_VIEW})
    ASSERT_TRUE(listening(port)) << port;
  startSession(HOLD_PROGRAM);
  EXPECT_NE(readFile(log("servo"))
                .find("waiting for the console user on 127.0.0.1:" + std::to_string(ports.command())),
            std::string::npos)
      << readFile(log("servo"));
  const std::string mat = dir.path + "/beside.mat";
  type("record 1 " + mat);
  std::string g = awaitText(log("gather"), "data are saved", 15000);
  EXPECT_NE(g.find("(1000) data are saved in <" + mat + ">"), std::string::npos) << g;
  type("exit");
  EXPECT_EQ(children.awaitExit(user, 5000), 0);
  EXPECT_EQ(children.awaitExit(gather, 5000), 0);
  EXPECT_EQ(children.awaitExit(servo, 5000), 0);
  for (const KaServerSocket& h : held) {
    if (h.flag() != 1) continue;
    struct pollfd p = {h.socketFD(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "a program of the session connected to a fixed port";
  }
}

TEST_F(MainJob, KillingGatherDuringARecordingLeavesTheLoopServoing) {
  type("record 20 " + dir.path + "/never.mat");
  std::string g = awaitText(log("gather"), "is the output file", 5000);
  ASSERT_NE(g.find("is the output file"), std::string::npos) << g;
  sleepMs(300);
  kill(gather, SIGKILL);
  EXPECT_EQ(children.awaitExit(gather, 2000), 128 + SIGKILL);

  type("move -0.2 -1.4 0.3");
  // The move takes 1.1 s of the servo clock; allow a slow host more.
  std::vector<double> pose;
  for (int tries = 0; tries < 40; tries++) {
    sleepMs(250);
    pose = where();
    ASSERT_EQ(pose.size(), 4u) << readFile(log("servo"));
    // Within what friction leaves a PD hold short (see above).
    if (std::abs(pose[1] + 0.2) < 0.02 && std::abs(pose[2] + 1.4) < 0.02 && std::abs(pose[3] - 0.3) < 0.02)
      break;
  }
  EXPECT_NEAR(pose[1], -0.2, 0.02);
  EXPECT_NEAR(pose[2], -1.4, 0.02);
  EXPECT_NEAR(pose[3], 0.3, 0.02);
  std::vector<double> later = where();
  ASSERT_EQ(later.size(), 4u);
  EXPECT_GT(later[0], pose[0]);  // the servo clock goes on
  std::string s = readFile(log("servo"));
  EXPECT_EQ(s.find("too fast"), std::string::npos) << s;

  type("exit");  // user's exit to the dead logger fails; the program still ends
  EXPECT_EQ(children.awaitExit(servo, 5000), 0);
  EXPECT_EQ(children.awaitExit(user, 5000), 0);
}

TEST_F(MainJob, SigintStopsTheControlProgramAtItsNextTick) {
  std::vector<double> pose = where();
  ASSERT_EQ(pose.size(), 4u);
  kill(servo, SIGINT);
  EXPECT_EQ(children.awaitExit(servo, 3000), 128 + SIGINT);
  EXPECT_NE(readFile(log("servo")).find("servo stopped by signal 2"), std::string::npos);
}

}  // namespace
