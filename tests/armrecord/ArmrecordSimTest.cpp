// armrecord beside the servo runtime on the simulated arm, at 4000 ticks per
// second on the wall clock with every CPU of the host busy: the recording
// holds exactly the ticks asked for, none missing, none twice. (The same for
// 30 s is telemetry_record_bench's BM_RecordBusy; this run is as short as proves it.)
//
// The test process is the control program; the console and the logger are
// played from a thread on the system's ports.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Companions.h"
#include "network/KaProtocol.h"
#include "support/Peer.h"
#include "runtime/arm3.h"
#include "sim/KaSimRig.h"
#include "support/Processes.h"

namespace {

TEST(ArmrecordSim, FourThousandTicksASecondOnABusyHostAreRecordedWithoutAGap) {
  const int rate = 4000;
  ScratchDir dir;
  const std::string ring = "/ka-test-armrecord-sim-" + std::to_string(getpid());
  const std::string mat = dir.path + "/busy.mat";
  setenv("KA_TELEMETRY_NAME", ring.c_str(), 1);
  // What is measured is the sampler: a servo thread that the loaded host
  // delays now and then must not end the run.
  setenv("KA_SERVO_WATCHDOG_MS", "1000", 1);
  kaSimRig().time().setPaced(true);

  pid_t load =
      spawnCommand({"stress-ng", "--cpu", "0", "--timeout", "60s", "--quiet"}, dir.path + "/stress.log");
  sleepMs(300);
  int status = 0;
  if (waitpid(load, &status, WNOHANG) == load)
    GTEST_SKIP() << "no stress-ng (scripts/setup-deps.sh installs it)";
  pid_t rec = spawnCommand({ARMRECORD_PROGRAM, "--seconds", "2", mat}, dir.path + "/rec.log");

  Companions peers;
  peers.start();
  InitManipulator(rate);
  peers.join();
  NameUserSignals("qd2,qd3,qd5");
  int recorded = -1;
  const float t[3] = {0, 0, 0};
  for (long k = 0; k < 30L * rate && recorded < 0; k++) {
    const float qd[3] = {0.5f, -0.25f, static_cast<float>(k)};
    SetUserSignals(qd, 3);
    SetTorque(t);
    WaitNextTick();
    if (k % 400 == 0 && waitpid(rec, &status, WNOHANG) == rec)
      recorded = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  }
  ShutDown();
  kill(load, SIGTERM);
  waitpid(load, nullptr, 0);
  unsetenv("KA_TELEMETRY_NAME");
  unsetenv("KA_SERVO_WATCHDOG_MS");
  shm_unlink(ring.c_str());
  const std::string log = readFile(dir.path + "/rec.log");
  ASSERT_EQ(recorded, 0) << log;
  EXPECT_NE(log.find("8000 ticks (2.000 s, ticks "), std::string::npos) << log;

  const std::string check = "/usr/bin/python3 - '" + mat + "' 2>&1 <<'EOF'\n" + R"(
import sys, numpy as np, scipy.io
m = scipy.io.loadmat(sys.argv[1])
t = m["tick"][:, 0]
ok = len(t) == 8000 and np.array_equal(np.diff(t), np.ones(len(t) - 1))
ok = ok and np.array_equal(m["time"][:, 0], t / 4000.0) and float(m["rate"][0, 0]) == 4000
ok = ok and np.array_equal(m["qd5"][:, 0] - m["qd5"][0, 0], np.arange(8000, dtype=np.float32))
print("whole" if ok else "broken %d" % len(t))
)" + "\nEOF\n";
  FILE* p = popen(check.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = "";
  if (!fgets(line, sizeof(line), p)) line[0] = 0;
  pclose(p);
  EXPECT_STREQ(line, "whole\n");
}

std::string python(const std::string& script, const std::string& file) {
  const std::string cmd = "/usr/bin/python3 - '" + file + "' 2>&1 <<'EOF'\n" + script + "\nEOF\n";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "no python";
  char line[256];
  while (fgets(line, sizeof(line), p)) out += line;
  pclose(p);
  return out;
}

// The example control program publishes its desired angles as qd2, qd3,
// qd5, in the ring's own convention: during a move, q and qd of each joint
// subtract to the tracking error (joint 3 counted from pi/2 would be off by
// 1.57 rad).
TEST(ArmrecordSim, TheExamplesDesiredAnglesAreRecordedUnderTheirNames) {
  ScratchDir dir;
  const std::string ring = "/ka-test-armrecord-hold-" + std::to_string(getpid());
  const std::string mat = dir.path + "/hold.mat";
  const std::string out = dir.path + "/hold.txt";
  setenv("KA_TELEMETRY_NAME", ring.c_str(), 1);
  Children children;
  pid_t hold = children.spawn(HOLD_PROGRAM, -1, out);
  ASSERT_GT(hold, 0);
  Peer user, gather;
  ASSERT_EQ(user.connect(testPorts().command()), 1);
  ASSERT_EQ(gather.connect(testPorts().gather()), 1);
  ASSERT_NE(awaitText(out, "running at", 10000).find("running at"), std::string::npos) << readFile(out);
  pid_t rec = spawnCommand(
      {ARMRECORD_PROGRAM, "--ring", ring, "--seconds", "1.5", "--signals", "tick,q,qd2,qd3,qd5", mat},
      dir.path + "/rec.log");
  sleepMs(300);
  user.sendLine("where");
  const std::string where = awaitText(out, "holdAndMove: time", 5000);
  float q[3];
  const size_t at = where.rfind("holdAndMove: time ");
  ASSERT_NE(at, std::string::npos) << where;
  float time;
  ASSERT_EQ(sscanf(where.c_str() + at, "holdAndMove: time %f q %f %f %f", &time, &q[0], &q[1], &q[2]), 4);
  char move[128];
  snprintf(move, sizeof(move), "move %.4f %.4f %.4f", q[0] + 0.1f, q[1] - 0.1f, q[2] + 0.1f);
  user.sendLine(move);
  int status = 0;
  ASSERT_EQ(waitpid(rec, &status, 0), rec);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir.path + "/rec.log");
  user.sendLine("exit");
  EXPECT_EQ(children.awaitExit(hold, 10000), 0);
  unsetenv("KA_TELEMETRY_NAME");
  const std::string py = python(R"(
import sys, numpy as np, scipy.io
m = scipy.io.loadmat(sys.argv[1])
q = m["q"].astype(float)
err = [np.abs(q[:, j] - m[n][:, 0]).max() for j, n in ((1, "qd2"), (2, "qd3"), (4, "qd5"))]
moved = [np.ptp(m[n][:, 0]) for n in ("qd2", "qd3", "qd5")]
print("err %.4f %.4f %.4f moved %.3f %.3f %.3f" % tuple(err + moved))
)",
                                mat);
  float err[3], moved[3];
  ASSERT_EQ(sscanf(py.c_str(), "err %f %f %f moved %f %f %f", &err[0], &err[1], &err[2], &moved[0], &moved[1],
                   &moved[2]),
            6)
      << py;
  for (int j = 0; j < 3; j++) {
    EXPECT_LT(err[j], 0.05f) << py;
    EXPECT_GT(moved[j], 0.05f) << py;
  }
}

}  // namespace
