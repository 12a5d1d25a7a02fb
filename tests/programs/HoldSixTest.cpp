// The six-joint example (examples/holdSix.cpp) on the simulated arm as a
// process, with this test as its console and logger: on the arm without
// friction only a right six-joint mapping and gravity model keep the pose.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "network/KaProtocol.h"
#include "support/Peer.h"
#include "support/Processes.h"

namespace {

const double kPose[6] = {0.3, -0.8, 1.2, 0.2, 0.5, -0.3};

// The six angles of the example's last "where", or false.
bool lastAngles(const std::string& out, double q[6]) {
  size_t at = out.rfind("holdSix: time ");
  if (at == std::string::npos) return false;
  double t;
  return sscanf(out.c_str() + at, "holdSix: time %lf s; joints 1-6 at %lf %lf %lf %lf %lf %lf rad", &t, &q[0],
                &q[1], &q[2], &q[3], &q[4], &q[5]) == 7;
}

class HoldSix : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("KA_SIM_ARM", "model", 1);
    setenv("KA_SIM_POSE", "0.3,-0.8,1.2,0.2,0.5,-0.3", 1);
  }
  void TearDown() override {
    unsetenv("KA_SIM_ARM");
    unsetenv("KA_SIM_POSE");
  }
  ScratchDir dir_;
  Children children_;
};

TEST_F(HoldSix, HoldsAllSixJointsOfTheFrictionlessArmWhereTheyStand) {
  const std::string out = dir_.path + "/out.txt";
  pid_t pid = children_.spawn(HOLD_SIX_PROGRAM, -1, out);
  ASSERT_GT(pid, 0);
  Peer user, gather;
  ASSERT_EQ(user.connect(testPorts().command()), 1);
  ASSERT_EQ(gather.connect(testPorts().gather()), 1);
  ASSERT_NE(awaitText(out, "running at", 10000).find("running at"), std::string::npos) << readFile(out);
  sleepMs(1500);
  user.sendLine("where");
  double q[6];
  ASSERT_TRUE(lastAngles(awaitText(out, "holdSix: time", 5000), q)) << readFile(out);
  for (int j = 0; j < 6; j++)
    EXPECT_NEAR(kPose[j], q[j], 0.005) << "joint " << j + 1 << "\n" << readFile(out);
  user.sendLine("move 1 2 3");
  EXPECT_NE(awaitText(out, "refused: <move 1 2 3>", 5000).find("refused"), std::string::npos);
  user.sendLine("exit");
  EXPECT_EQ(children_.awaitExit(pid, 10000), 0) << readFile(out);
  EXPECT_NE(readFile(out).find("holdSix: end"), std::string::npos);
}

TEST_F(HoldSix, EndsByItselfAfterTheSecondsGiven) {
  const std::string out = dir_.path + "/out.txt";
  // The program with its argument, through a script of one line.
  const std::string script = dir_.path + "/run.sh";
  FILE* f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "#!/bin/sh\nexec '%s' 0.5\n", HOLD_SIX_PROGRAM);
  fclose(f);
  chmod(script.c_str(), 0755);
  pid_t pid = children_.spawn(script, -1, out);
  ASSERT_GT(pid, 0);
  Peer user, gather;
  ASSERT_EQ(user.connect(testPorts().command()), 1);
  ASSERT_EQ(gather.connect(testPorts().gather()), 1);
  EXPECT_EQ(children_.awaitExit(pid, 10000), 0) << readFile(out);
  EXPECT_NE(readFile(out).find("holdSix: end"), std::string::npos) << readFile(out);
}

}  // namespace
