// Programs on the simulated arm set up at run time: one build of a program
// under several set-ups, a bad set-up refused before the program runs, the
// example held at a pose given when it starts, a delayed tick through the
// servo runtime's overrun path, and two unpaced runs that record the same
// thing bit for bit.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/Processes.h"

namespace {

const double kHalfPi = 1.5707963267948966;
// The runtime's stall watchdog watches the wall clock; on a loaded machine
// these tests give it time, so that only what they set up stops the program.
const char kPatientWatchdog[] = "5000";

// KA_SIM_* variables for the children started while it lives.
struct SimEnvironment {
  std::vector<std::string> names;
  SimEnvironment(std::initializer_list<std::pair<const char*, const char*>> settings) {
    for (const auto& s : settings) {
      setenv(s.first, s.second, 1);
      names.push_back(s.first);
    }
  }
  ~SimEnvironment() {
    for (const std::string& n : names) unsetenv(n.c_str());
  }
};

TEST(SimulatedProgram, ABadSetUpStopsTheProgramBeforeItRuns) {
  ScratchDir dir;
  Children children;
  const char* cases[][3] = {
      {"KA_SIM_POSE", "0,0,0", "simulated arm: KA_SIM_POSE=\"0,0,0\": expected six joint angles"},
      {"KA_SIM_ARM", "heavy", "simulated arm: KA_SIM_ARM=\"heavy\": expected measured or model"},
      {"KA_SIM_FAULTS", "encoder-frozen:9", "the joint must be 1 to 6"},
      {"KA_SIM_PACED", "1", "simulated arm: KA_SIM_PACED: unknown setting"},
  };
  for (const auto& c : cases) {
    SimEnvironment s({{c[0], c[1]}});
    const std::string log = dir.path + "/bad.log";
    pid_t pid = children.spawn(BACKEND_PROGRAM, -1, log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(children.awaitExit(pid, 20000), 2) << c[0] << "=" << c[1];
    const std::string said = readFile(log);
    EXPECT_NE(said.find(c[2]), std::string::npos) << said;
    EXPECT_EQ(said.find("Running main()"), std::string::npos) << "main() must not have run";
  }
}

// A program built for the ServoToGo arm interface on the TRC wiring would
// never move the arm while its torques climb: InitManipulator refuses it,
// naming the setting, before it powers anything or waits for its console.
TEST(SimulatedProgram, AWiringTheProgramsArmInterfaceDoesNotUseIsRefusedAtInitManipulator) {
  ScratchDir dir;
  Children children;
  SimEnvironment s({{"KA_SIM_WIRING", "trc"}, {"KA_SIM_UNPACED", "1"}});
  const std::string log = dir.path + "/trc.log";
  pid_t pid = children.spawn(HOLD_PROGRAM, -1, log);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(children.awaitExit(pid, 20000), 2);
  const std::string said = readFile(log);
  EXPECT_NE(
      said.find("simulated arm: KA_SIM_WIRING=\"trc\": the program drives the arm through the ServoToGo arm "
                "interface"),
      std::string::npos)
      << said;
  EXPECT_EQ(said.find("running at"), std::string::npos) << "the servo must not have started";
}

// Parameter files that describe no arm that can move, refused before main()
// with the setting named.
TEST(SimulatedProgram, AParameterFileOfNoMovableArmStopsTheProgramBeforeItRuns) {
  ScratchDir dir;
  Children children;
  const std::string shipped = readFile(PARAM_FILE);
  ASSERT_FALSE(shipped.empty());
  // Replaces the first occurrence of `what` after the header comment.
  auto edit = [&](const std::string& what, const std::string& with) {
    std::string t = shipped;
    const size_t at = t.find(what, t.find("\nglobal"));
    if (at == std::string::npos) return std::string("no such text: ") + what;
    return t.replace(at, what.size(), with);
  };
  std::string zero;
  {
    // Every link weightless, without inertia, rotors included.
    std::string t = shipped;
    size_t at = t.find("\nlink");
    while (at != std::string::npos) {
      size_t eol = t.find('\n', at + 1);
      std::string line = t.substr(at + 1, eol - at - 1);
      // Keep the DH numbers; zero mass, centre, inertias and rotor.
      int id;
      double dh[4];
      ASSERT_EQ(sscanf(line.c_str(), "link %d %*d %lf %lf %lf %lf", &id, &dh[0], &dh[1], &dh[2], &dh[3]), 5);
      char out[200];
      snprintf(out, sizeof out, "link %d 0 %g %g %g %g  0  0 0 0  0 0 0  0", id, dh[0], dh[1], dh[2], dh[3]);
      t.replace(at + 1, eol - at - 1, out);
      at = t.find("\nlink", at + 1);
    }
    zero = t;
  }
  const std::string cases[][2] = {
      {zero, "not positive definite"},
      {edit("17.4", "1e39"), "'1e39' is out of range"},
      {edit("17.4", "-17.4"), "mass and inertias must not be negative"},
      {edit("17.4", "nan"), "'nan' is not a number"},
      {edit("17.4", "17.4x"), "'17.4x' is not a number"},
      {edit("17.4", "1e6"), "mass 1e+06 kg, above 1000 kg"},
      {edit("0.13    0.524  0.539", "0.01 0.01 0.539"), "link 2: inertias 0.01 0.01 0.539"},
      {edit("0.4318", "1e30"), "a length of 1e+30 m"},
      {shipped + "\ntrailing garbage\n", "unknown record 'trailing'"},
      {"", "no global record"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string file = dir.path + "/arm" + std::to_string(n++) + ".param";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(c[0].c_str(), f);
    fclose(f);
    SimEnvironment s({{"KA_SIM_PARAM_FILE", file.c_str()}});
    const std::string log = file + ".log";
    pid_t pid = children.spawn(BACKEND_PROGRAM, -1, log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(children.awaitExit(pid, 20000), 2) << c[1];
    const std::string said = readFile(log);
    EXPECT_NE(
        said.find("simulated arm: KA_SIM_PARAM_FILE=\"" + file + "\": the parameter file cannot be used"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find(c[1]), std::string::npos) << said;
    EXPECT_EQ(said.find("Running main()"), std::string::npos) << "main() must not have run";
  }
}

TEST(SimulatedProgram, TwoUnpacedRunsRecordTheSameBitForBit) {
  ScratchDir dir;
  Children children;
  std::string runs[4];
  for (int r = 0; r < 4; r++) {
    // With every source of noise on: the seed makes the run.
    SimEnvironment s({{"KA_SIM_UNPACED", "1"},
                      {"KA_SIM_POSE", r != 2 ? "0.1,-0.6,1.0,0.2,0.5,-0.1" : "0.1,-0.6,1.0,0.2,0.5,-0.2"},
                      {"KA_SIM_FAULTS", "encoder-jump:3:200@2; force-saturated@2.5"},
                      {"KA_SIM_TORQUE_OFFSET", "0.5"},
                      {"KA_SIM_TORQUE_NOISE", "0.2"},
                      {"KA_SIM_ENCODER_NOISE", "1"},
                      {"KA_SIM_BACKLASH", "0.0005"},
                      {"KA_SIM_SEED", r != 3 ? "27" : "28"}});
    const std::string file = dir.path + "/run" + std::to_string(r) + ".bin";
    const std::string script = dir.path + "/run.sh";
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\nexec %s %s\n", RECORDER_PROGRAM, file.c_str());
    fclose(f);
    chmod(script.c_str(), 0755);
    pid_t pid = children.spawn(script, -1, file + ".log");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(children.awaitExit(pid, 60000), 0) << readFile(file + ".log");
    runs[r] = readFile(file);
  }
  // 3000 ticks of time, 3 x 6 floats and 6 doubles.
  ASSERT_EQ(runs[0].size(), 3000u * (8 + 3 * 24 + 48));
  EXPECT_TRUE(runs[0] == runs[1]) << "two runs of the same set-up differ";
  EXPECT_FALSE(runs[0] == runs[2]) << "another start pose must show";
  EXPECT_FALSE(runs[0] == runs[3]) << "another seed must show";
}

class ExampleOnTheArm : public ::testing::Test {
protected:
  ScratchDir dir;
  Children children;
  pid_t gather = -1, servo = -1, user = -1;
  int console = -1;

  std::string log(const char* name) { return dir.path + "/" + name + ".log"; }
  void start() {
    ASSERT_FALSE(listening(testPorts().command()) || listening(testPorts().console()) ||
                 listening(testPorts().gather()))
        << "ports in use";
    gather = children.spawn(GATHER_PROGRAM, -1, log("gather"));
    servo = children.spawn(HOLD_PROGRAM, -1, log("servo"));
    ASSERT_TRUE(awaitListening(testPorts().command()) && awaitListening(testPorts().gather()) &&
                awaitListening(testPorts().console()))
        << readFile(log("servo"));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    user = children.spawn(USER_PROGRAM, fds[0], log("user"));
    close(fds[0]);
    console = fds[1];
    std::string s = awaitText(log("servo"), "running at", 10000);
    ASSERT_NE(s.find("running at"), std::string::npos) << s;
  }
  void type(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(console, l.data(), l.size()), (ssize_t)l.size());
    sleepMs(20);
  }
  void TearDown() override {
    if (console >= 0) close(console);
  }
};

// Started at a pose given when it starts, on the measured arm: the example
// holds it, within what the measured arm's friction and the gravity model's
// error leave to the PD's stiffness (a few milliradians).
TEST_F(ExampleOnTheArm, HoldsThePoseGivenAtRunTime) {
  SimEnvironment s({{"KA_SIM_POSE", "0.2,-0.8,1.3,0,0.4,0"}, {"KA_SERVO_WATCHDOG_MS", kPatientWatchdog}});
  start();
  sleepMs(500);
  type("where");
  std::string said = awaitText(log("servo"), "holdAndMove: time ", 5000);
  size_t at = said.rfind("holdAndMove: time ");
  ASSERT_NE(at, std::string::npos) << said;
  double t, a, b, c;
  ASSERT_EQ(sscanf(said.c_str() + at, "holdAndMove: time %lf q %lf %lf %lf", &t, &a, &b, &c), 4) << said;
  EXPECT_NEAR(a, -0.8, 0.01);
  EXPECT_NEAR(b, 1.3 - kHalfPi, 0.01);
  EXPECT_NEAR(c, 0.4, 0.01);
  type("exit");
  EXPECT_EQ(children.awaitExit(servo, 10000), 0) << readFile(log("servo"));
}

// A servo tick 5 ms late: the runtime reports the overrun and shuts down.
TEST_F(ExampleOnTheArm, ADelayedTickTakesTheRuntimeDownWithTheOverrunMessage) {
  SimEnvironment s({{"KA_SIM_FAULTS", "tick-delay:0.005@0.3"}, {"KA_SERVO_WATCHDOG_MS", kPatientWatchdog}});
  start();
  std::string said = awaitText(log("servo"), "servo rate too fast!", 10000);
  EXPECT_NE(said.find("servo rate too fast!: +"), std::string::npos) << said;
}

}  // namespace
