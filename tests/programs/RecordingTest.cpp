// Recordings of the example control program on the simulated arm, with
// gather and user as processes on the system's ports: what reaches the
// MAT-file when gather falls behind or the control program dies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "support/OperatorSession.h"
#include "support/Processes.h"

namespace {

using ::testing::HasSubstr;

const double kPeriod = 1e-3;  // the example's servo period

using Recording = OperatorSession;

// Facts about matrix "A" of a MAT-file, computed by scipy: its shape, the
// time steps of exactly one period, and whether the time column only grows.
struct Loaded {
  int rows = -1, cols = -1, onePeriod = -1, increasing = -1;
};

Loaded load(const std::string& file) {
  std::string cmd =
      "/usr/bin/python3 -c \"import sys, numpy as np, scipy.io\n"
      "A = scipy.io.loadmat(sys.argv[1])['A'].astype(float)\n"
      "d = np.diff(A[:, 0])\n"
      "print(A.shape[0], A.shape[1], int(np.sum(np.abs(d - " +
      std::to_string(kPeriod) +
      ") < 1e-5)), "
      "int(np.all(d > 0)))\" " +
      file + " 2>&1";
  Loaded r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  if (fscanf(p, "%d %d %d %d", &r.rows, &r.cols, &r.onePeriod, &r.increasing) != 4) r.rows = -1;
  pclose(p);
  return r;
}

TEST_F(Recording, GatherStoppedForAWhileMidRecordingStillGetsEveryTickInOrder) {
  const std::string mat = dir.path + "/stopped.mat";
  type("record 2 " + mat);
  ASSERT_THAT(awaitText(log("gather"), "is the output file", 5000), HasSubstr("is the output file"));
  sleepMs(300);
  ASSERT_EQ(kill(gather, SIGSTOP), 0);
  sleepMs(400);
  ASSERT_EQ(kill(gather, SIGCONT), 0);
  std::string g = awaitText(log("gather"), "saved", 20000);
  ASSERT_THAT(g, HasSubstr("(2000) data are saved in <" + mat + ">"));
  Loaded r = load(mat);
  EXPECT_EQ(r.rows, 2000);
  EXPECT_EQ(r.cols, 7) << "time, three joint angles, three torques";
  EXPECT_EQ(r.onePeriod, 1999) << "every tick, one period after the one before";
  type("exit");
  EXPECT_EQ(children.awaitExit(gather), 0);
  EXPECT_EQ(children.awaitExit(servo), 0);
  EXPECT_EQ(children.awaitExit(user), 0);
}

TEST_F(Recording, AControlProgramKilledMidRecordingLeavesThePartialRecordingNotATruncatedFile) {
  const std::string mat = dir.path + "/killed.mat";
  {
    FILE* f = fopen(mat.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("an earlier recording\n", f);
    fclose(f);
  }
  type("record 20 " + mat);
  ASSERT_THAT(awaitText(log("gather"), "is the output file", 5000), HasSubstr("is the output file"));
  sleepMs(500);
  EXPECT_EQ(readFile(mat), "an earlier recording\n") << "the name keeps the earlier file while recording";
  ASSERT_EQ(kill(servo, SIGKILL), 0);
  EXPECT_EQ(children.awaitExit(servo), 128 + SIGKILL);
  std::string g = awaitText(log("gather"), "partial recording", 10000);
  ASSERT_THAT(g, HasSubstr("of 20000) samples saved in <" + mat + "> (the control program has gone)"));
  int rows = 0;
  ASSERT_EQ(sscanf(g.substr(g.find("partial recording: (")).c_str(), "partial recording: (%d of", &rows), 1);
  Loaded r = load(mat);
  EXPECT_GT(rows, 0);
  EXPECT_EQ(r.rows, rows);
  EXPECT_EQ(r.cols, 7);
  EXPECT_EQ(r.onePeriod, rows - 1) << "the ticks that came, each one period after the one before";
  type("exit");
  EXPECT_EQ(children.awaitExit(gather), 0);
  EXPECT_EQ(children.awaitExit(user), 0);
}

// The other way to record: in the control program, with the class
// library's buffered writer, beside a recording through gather.
TEST_F(Recording, TheControlProgramRecordsInProcessBesideGather) {
  const std::string logged = dir.path + "/logged.mat", gathered = dir.path + "/gathered.mat";
  type("log 1 " + dir.path + "/no/such/dir.mat");
  EXPECT_THAT(awaitText(log("servo"), "no recording"),
              HasSubstr("holdAndMove: no recording: <" + dir.path + "/no/such/dir.mat> cannot be written"));
  type("log 1 " + logged);
  type("record 1 " + gathered);
  type("log 1 " + logged);
  std::string s = awaitText(log("servo"), "rows saved in", 10000);
  ASSERT_THAT(s, HasSubstr("holdAndMove: 1000 rows saved in <" + logged + ">"));
  EXPECT_THAT(s, HasSubstr("holdAndMove: a log is already under way"));
  ASSERT_THAT(awaitText(log("gather"), "saved", 10000),
              HasSubstr("(1000) data are saved in <" + gathered + ">"));
  for (const std::string& file : {logged, gathered}) {
    Loaded r = load(file);
    EXPECT_EQ(r.rows, 1000) << file;
    EXPECT_EQ(r.cols, 7) << file;
    EXPECT_EQ(r.onePeriod, 999) << file;
  }
  type("exit");
  EXPECT_EQ(children.awaitExit(servo), 0);
  EXPECT_EQ(children.awaitExit(gather), 0);
}

}  // namespace
