// armrecord beside the servo runtime on the simulated arm, at 4000 ticks per
// second on the wall clock with every CPU of the host busy: the recording
// holds exactly the ticks asked for, none missing, none twice. (The same for
// 30 s is scripts/armrecord-load.sh; this run is as short as proves it.)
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
#include "runtime/arm3.h"
#include "sim/KaSimRig.h"
#include "support/Processes.h"

namespace {

// A child at this process's (ordinary) priority, killed if the test dies.
pid_t spawn(const std::vector<std::string>& args, const std::string& outPath) {
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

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

  pid_t load = spawn({"stress-ng", "--cpu", "0", "--timeout", "60s", "--quiet"}, dir.path + "/stress.log");
  sleepMs(300);
  int status = 0;
  if (waitpid(load, &status, WNOHANG) == load) GTEST_SKIP() << "no stress-ng (scripts/setup-deps.sh installs it)";
  pid_t rec = spawn({ARMRECORD_PROGRAM, "--seconds", "2", mat}, dir.path + "/rec.log");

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
    if (k % 400 == 0 && waitpid(rec, &status, WNOHANG) == rec) recorded = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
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

}  // namespace
