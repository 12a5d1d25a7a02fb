// armid_sim run as a process on the simulated measured arm: the dry run, the
// refusals, a whole identification and a refit of its recording, and the
// ways a run stops early (a stop signal, an overrun, a joint that cannot
// follow), each leaving the arm stopped and saying why.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hwdiag/RunProgram.h"
#include "robot/KaRobot.h"
#include "support/Processes.h"

namespace {

const char* const kArmid = ARMID_SIM_PROGRAM;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void writeFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  fputs(text.c_str(), f);
  fclose(f);
}

// Neither the parameter file nor any of its report's files is there.
bool nothingWritten(const std::string& out) {
  for (const char* suffix : {"", ".report.txt", ".report.csv", ".report.png"})
    if (exists(out + suffix)) return false;
  return true;
}

// Runs the program (standard output and error into files in dir), and once
// its output says `when`, plus a second, sends it signo; what it printed and
// how it ended. Status -1 when `when` never came within a minute or the
// program outlived another.
ProgramRun signalWhen(const std::string& dir, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const char* when, int signo) {
  ProgramRun r;
  const std::string out = dir + "/child.out", err = dir + "/child.err";
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(kArmid)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kArmid, argv.data());
    _exit(127);
  }
  bool sent = false;
  const int looks = 1200 * sanitizerSlowdown();
  for (int waited = 0; waited < looks && !sent; waited++) {
    if (readFile(out).find(when) != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      kill(pid, signo);
      sent = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  int st = 0;
  for (int waited = 0; waited < looks; waited++) {
    if (waitpid(pid, &st, WNOHANG) == pid) {
      r.status = !sent ? -1 : WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      r.out = readFile(out), r.err = readFile(err);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  r.out = readFile(out), r.err = readFile(err);
  return r;
}

// A directory of its own for each test's files.
class ArmidProgramTest : public ::testing::Test {
protected:
  ArmidProgramTest() {
    char name[] = "/tmp/ka_armid_XXXXXX";
    dir_ = mkdtemp(name);
  }
  ~ArmidProgramTest() override { system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
};

}  // namespace

TEST_F(ArmidProgramTest, DryRunShowsTheExcitationWithoutTheArm) {
  const ProgramRun r = runProgram(kArmid, {"--dry-run"}, {"KA_SIM_UNPACED=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("condition number of the base regressor"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("within the limits: yes"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("powering"), std::string::npos);
}

struct Refusal {
  std::vector<std::string> args;
  const char* message;
};

TEST_F(ArmidProgramTest, RefusesBadArgumentsBeforeAnything) {
  const Refusal cases[] = {
      {{"--seconds", "5"}, "from 10 to 600"},
      {{"--seconds", "601"}, "from 10 to 600"},
      {{"--seconds", "nan"}, "from 10 to 600"},
      {{"--seconds", "60s"}, "from 10 to 600"},
      {{"--out", ""}, "not a file name"},
      {{"--dry-run", "--fit", "x"}, "usage"},
      {{"--bogus"}, "usage"},
      {{"--seconds"}, "usage"},
  };
  mkdir(path("dir.param").c_str(), 0700);
  const Refusal files[] = {
      {{"--out", path("none/a.param")}, "cannot be written"},
      {{"--out", path("dir.param")}, "cannot be written"},
  };
  for (const Refusal& c : files) {
    const ProgramRun r = runProgram(kArmid, c.args, {"KA_SIM_UNPACED=1"});
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out.find("powering"), std::string::npos);
  }
  for (const Refusal& c : cases) {
    const ProgramRun r = runProgram(kArmid, c.args, {"KA_SIM_UNPACED=1"});
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out.find("powering"), std::string::npos);
  }
}

TEST_F(ArmidProgramTest, RefitRefusesWhatIsNotItsRecording) {
  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad cases[] = {
      {"", "no samples"},
      {"tick,phase\n", "not a recording of armid"},
      {"# armid recording 1: x\n0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n", ":2: samples before the rate"},
      {"# armid recording 1: x\nrate 0\n", ":2: the rate must be"},
      {"# armid recording 1: x\nrate 1000\n0,1,0,0,0\n", ":3: expected 20 numbers"},
      {"# armid recording 1: x\nrate 1000\n0,1,nan,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n",
       ":3: tick 0: q1: 'nan' is not a decimal number"},
      {"# armid recording 1: x\nrate 1000\n0,1,0x10,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n",
       ":3: tick 0: q1: '0x10' is not a decimal number"},
      {"# armid recording 1: x\nrate 1000\n0,1,0,0,0,0,0,0,0,1e400,0,0,0,0,0,0,0,0,0,0\n",
       ":3: tick 0: tau2: '1e400' is not a finite number"},
      {"# armid recording 1: x\nrate 1000\n0,1,0,0,0,0,0,0,0,0,0,0,0,-224,0,0,0,0,0,0\n",
       ":3: tick 0: tau6 = -224 N m, beyond the full-scale joint torque (223 N m)"},
      {"# armid recording 1: x\nrate "
       "1000\n0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n1,1,0,0,-0.8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n",
       ":4: tick 1: q3 = -0.8 rad, outside joint 3's range -0.7854 .. 3.9270 rad"},
      {"# armid recording 1: x\nrate 1000\n0,7,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n",
       ":3: tick 0: phase: expected 0 to 4"},
      {"# armid recording 1: x\nrate 1000\n1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n", ":3: ticks missing"},
      {"# armid recording 1: x\nrate 1000\n0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n", "too short"},
  };
  for (const Bad& c : cases) {
    writeFile(path("bad.csv"), c.text);
    const ProgramRun r = runProgram(kArmid, {"--fit", path("bad.csv"), "--out", path("out.param")});
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.text << ": " << r.err;
    EXPECT_TRUE(nothingWritten(path("out.param"))) << c.text;
  }
  // Never over the recording it reads.
  writeFile(path("keep.csv"), "# armid recording 1: x\nrate 1000\n");
  const ProgramRun self = runProgram(kArmid, {"--fit", path("keep.csv"), "--out", path("keep.csv")});
  EXPECT_EQ(self.status, 1);
  EXPECT_NE(self.err.find("is the recording itself"), std::string::npos) << self.err;
  EXPECT_EQ(readFile(path("keep.csv")), "# armid recording 1: x\nrate 1000\n");
  const ProgramRun none = runProgram(kArmid, {"--fit", path("absent.csv"), "--out", path("out.param")});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("No such file"), std::string::npos) << none.err;
}

// The shortest run: 10 s of excitation. It fits, validates, writes a file
// the dynamics model loads, the report with both models' errors and its
// plot, and the recording, which a refit reads back to the same parameters.
TEST_F(ArmidProgramTest, IdentifiesTheSimulatedArmAndRefitsItsRecording) {
  const ProgramRun r =
      runProgram(kArmid, {"--seconds", "10", "--out", path("a'; b.param")}, {"KA_SIM_UNPACED=1"}, 120000);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("validation error"), std::string::npos);
  ASSERT_TRUE(exists(path("a'; b.param.report.txt")));
  ASSERT_TRUE(exists(path("a'; b.param.rec.csv")));
  // The plot is drawn whatever the name holds (no shell in between).
  EXPECT_TRUE(exists(path("a'; b.param.report.png")));
  KaRobot identified(6, path("a'; b.param").c_str(), 1, 0);
  ASSERT_EQ(identified.flag(), 1);
  // Joint 1 slides harder in the negative direction, as the measured arm.
  EXPECT_GT(identified.link(0).coulombMinus, identified.link(0).coulombPlus);
  EXPECT_NEAR(identified.link(0).coulombMinus, 27.24, 2.7);

  const ProgramRun again =
      runProgram(kArmid, {"--fit", path("a'; b.param.rec.csv"), "--out", path("b.param")}, {}, 120000);
  ASSERT_EQ(again.status, 0) << again.err;
  KaRobot refit(6, path("b.param").c_str(), 1, 0);
  ASSERT_EQ(refit.flag(), 1);
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(refit.link(i).viscousFriction, identified.link(i).viscousFriction,
                1e-4 * (1 + identified.link(i).viscousFriction));
    EXPECT_NEAR(refit.link(i).coulombPlus, identified.link(i).coulombPlus,
                1e-4 * (1 + identified.link(i).coulombPlus));
  }
}

// A good recording spoiled in one value of one excitation tick, and one of
// an arm that moves only its first joint (every value in range, but the
// motion determines few of the base parameters): each refused with the
// line, tick and column named, exit 1, and nothing written, no report
// either. So is a refit whose --out cannot be written, before it fits.
TEST_F(ArmidProgramTest, ARefitFitsOnlyWhatItCanDefendAndWritesNothingElse) {
  const ProgramRun run =
      runProgram(kArmid, {"--seconds", "10", "--out", path("good.param")}, {"KA_SIM_UNPACED=1"}, 120000);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string good = readFile(path("good.param.rec.csv"));
  // The lines of the recording; the one of the excitation's 5000th tick.
  std::vector<std::string> lines;
  for (size_t at = 0; at < good.size();) {
    const size_t end = good.find('\n', at);
    lines.push_back(good.substr(at, end - at));
    at = end == std::string::npos ? good.size() : end + 1;
  }
  int row = -1;
  for (int l = 0, seen = 0; l < (int)lines.size() && row < 0; l++)
    if (lines[l].find(",1,") != std::string::npos && lines[l].find(",1,") == lines[l].find(',') &&
        ++seen == 5000)
      row = l;
  ASSERT_GT(row, 0);
  const std::string tick = lines[row].substr(0, lines[row].find(','));

  struct Spoil {
    int column;  // 2..7 q1..q6, 8..13 tau1..tau6
    const char* value;
    std::string message;
  };
  const std::string where = ":" + std::to_string(row + 1) + ": tick " + tick + ": ";
  const Spoil spoils[] = {
      {8, "1e39", where + "tau1 = 1e+39 N m, beyond the full-scale joint torque (223 N m)"},
      {8, "1e300", where + "tau1 = 1e+300 N m, beyond the full-scale joint torque (223 N m)"},
      {3, "1e30", where + "q2 = 1e+30 rad, outside joint 2's range"},
  };
  for (const Spoil& c : spoils) {
    std::string text;
    for (int l = 0; l < (int)lines.size(); l++) {
      std::string line = lines[l];
      if (l == row) {
        size_t from = 0;
        for (int k = 0; k < c.column; k++) from = line.find(',', from) + 1;
        line.replace(from, line.find(',', from) - from, c.value);
      }
      text += line + (l + 1 < (int)lines.size() ? "\n" : "");
    }
    writeFile(path("spoiled.csv"), text);
    const ProgramRun r =
        runProgram(kArmid, {"--fit", path("spoiled.csv"), "--out", path("s.param")}, {}, 120000);
    EXPECT_EQ(r.status, 1) << c.value << ": " << r.err;
    EXPECT_NE(r.err.find(path("spoiled.csv") + c.message), std::string::npos) << c.value << ": " << r.err;
    EXPECT_TRUE(nothingWritten(path("s.param"))) << c.value;
  }

  // Only joint 1 moves: its rows alone cannot determine the other joints'
  // parameters.
  std::string one = "# armid recording 1: joint 1 alone\nrate 1000\n";
  for (int k = 0; k < 15000; k++) {
    const double t = k / 1000.0, q1 = 0.8 * sin(2 * M_PI * t / 4),
                 dq1 = 0.8 * 2 * M_PI / 4 * cos(2 * M_PI * t / 4);
    char buf[400];
    snprintf(buf, sizeof buf,
             "%d,%d,%.9g,-1.5707963,1.5707963,0,0,0,%.9g,-60,10,0,0,0,%.9g,-1.5707963,1.5707963,0,0,0\n", k,
             k < 12000 ? 1 : 3, q1, 20 * q1 + 5 * dq1 + (dq1 > 0 ? 3 : -3), q1);
    one += buf;
  }
  writeFile(path("one.csv"), one);
  const ProgramRun rank =
      runProgram(kArmid, {"--fit", path("one.csv"), "--out", path("one.param")}, {}, 120000);
  EXPECT_EQ(rank.status, 1) << rank.err;
  EXPECT_NE(rank.err.find("the recording does not determine the arm: the fitted regressor has rank"),
            std::string::npos)
      << rank.err;
  EXPECT_TRUE(nothingWritten(path("one.param")));

  // An --out that cannot take a file: a directory, a device. Nothing beside
  // it either (the report's files would go to /tmp.report.txt, ...).
  for (const char* out : {"/tmp", "/dev/full"}) {
    const bool before = exists(std::string(out) + ".report.txt");
    const ProgramRun r = runProgram(kArmid, {"--fit", path("good.param.rec.csv"), "--out", out}, {}, 120000);
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(r.err.find(std::string(out) + ": cannot be written"), std::string::npos)
        << out << ": " << r.err;
    EXPECT_EQ(r.out.find("fitting"), std::string::npos) << out << ": " << r.out;
    if (!before) {
      EXPECT_FALSE(exists(std::string(out) + ".report.txt")) << out;
    }
    EXPECT_FALSE(exists(std::string(out) + ".report.csv")) << out;
  }
}

// In the run's progress lines ("armid:   2.0 s of 62.0 s: excitation"),
// which come once the arm is powered and the loop ticks. Its line saying it
// powers the arm comes before the set-up of the loop, which a busy host can
// stretch past a second: a stop signal then finds no run to stop.
const char* const kUnderWay = " s of ";

struct EarlyStop {
  const char* name;
  std::vector<std::string> env;
  bool signalled;  // SIGTERM a second after the run's first progress line
  int status;
  const char* message;
};

// A run that stops early keeps what it recorded, says why, writes no
// parameter file, and ends with status 1 (or by the stop signal).
TEST_F(ArmidProgramTest, ARunStoppedEarlySaysWhyAndKeepsItsRecording) {
  const EarlyStop cases[] = {
      // Paced, a second after the arm was powered.
      {"signal", {"KA_SIM_UNPACED=0"}, true, 128 + SIGTERM, "stopped by signal 15"},
      {"overrun", {"KA_SIM_UNPACED=1", "KA_SIM_FAULTS=tick-delay:0.005@3"}, false, 1, "ticks missed"},
      {"tracking", {"KA_SIM_UNPACED=1", "KA_SIM_FAULTS=dac-stuck:2:0@3"}, false, 1, "behind the plan"},
  };
  for (const EarlyStop& c : cases) {
    const ProgramRun r = c.signalled ? signalWhen(dir_, {"--out", path("s.param")}, c.env, kUnderWay, SIGTERM)
                                     : runProgram(kArmid, {"--out", path("s.param")}, c.env, 120000);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("the arm is powered off"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(exists(path("s.param.rec.csv"))) << c.name;
    EXPECT_FALSE(exists(path("s.param"))) << c.name;
    unlink(path("s.param.rec.csv").c_str());
  }
}
