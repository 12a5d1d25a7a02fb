// The example computedTorque on the simulated measured arm, as processes on
// the system's ports with gather and user, unpaced: its moves under
// computed torque with eom560 and with the generic model of a parameter
// file, the targets it refuses while it holds, the desired angles it
// publishes as its own signals, and a model file it cannot use.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime/KaTelemetryLayout.h"
#include "runtime/KaTelemetryReader.h"
#include "support/MatFileReading.h"
#include "support/OperatorSession.h"
#include "support/Processes.h"

namespace {

class ComputedTorqueProgram : public OperatorSessionPrograms {
protected:
  std::string ring;

  // Starts gather, the program (with `args`) and user, the arm at `pose`,
  // on simulated time as fast as it goes unless `paced`.
  void start(const std::string& args, const char* pose, bool paced = false) {
    ring = "/ka_ct_test_" + std::to_string(getpid());
    setenv("KA_SIM_POSE", pose, 1);
    setenv("KA_SIM_UNPACED", paced ? "0" : "1", 1);
    setenv("KA_SERVO_WATCHDOG_MS", "5000", 1);
    setenv("KA_TELEMETRY_NAME", ring.c_str(), 1);
    const std::string script = dir.path + "/run.sh";
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\nexec %s %s\n", CT_PROGRAM, args.c_str());
    fclose(f);
    chmod(script.c_str(), 0755);
    startSession(script);
  }
  void TearDown() override {
    OperatorSessionPrograms::TearDown();
    for (const char* n : {"KA_SIM_POSE", "KA_SIM_UNPACED", "KA_SERVO_WATCHDOG_MS", "KA_TELEMETRY_NAME"})
      unsetenv(n);
    if (!ring.empty()) shm_unlink(ring.c_str());
  }
  // Waits for the n-th reply that begins with `text` (counting from 1); the
  // text from there.
  std::string reply(const std::string& text, int n = 1, int ms = 10000) {
    const long long until = monotonicMs() + ms;
    for (;;) {
      const std::string all = readFile(log("servo"));
      size_t at = 0, from = 0;
      int found = 0;
      while (found < n) {
        const size_t next = all.find(text, from);
        if (next == std::string::npos) break;
        at = next;
        found++;
        from = next + 1;
      }
      if (found == n) return all.substr(at);
      if (monotonicMs() > until) return "";
      sleepMs(20);
    }
  }
  // Asks where the arm is: its angles, the desired ones, the wrist centre
  // and the simulated time.
  void where(double q[6], double qd[6], double p[3], double* time = nullptr) {
    type("where");
    const std::string s = reply("computedTorque: time ", ++wheres_);
    ASSERT_FALSE(s.empty()) << readFile(log("servo"));
    char law[8];
    double t;
    ASSERT_EQ(sscanf(s.c_str(),
                     "computedTorque: time %lf law %7s q %lf %lf %lf %lf %lf %lf qd %lf %lf %lf %lf %lf %lf "
                     "wrist %lf %lf %lf",
                     &t, law, &q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &qd[0], &qd[1], &qd[2], &qd[3],
                     &qd[4], &qd[5], &p[0], &p[1], &p[2]),
              17)
        << s;
    if (time) *time = t;
  }
  // Where the arm is once a move that began now, and takes `seconds` of
  // simulated time, has ended and the arm had a second to settle. Unpaced,
  // the simulated time runs hundreds of times faster than the host's in the
  // normal build, but it may run slower in a sanitizer's on a busy host.
  void afterMove(double seconds, double q[6], double qd[6], double p[3]) {
    double start = 0, t = 0;
    ASSERT_NO_FATAL_FAILURE(where(q, qd, p, &start));
    for (long long until = monotonicMs() + 60000; t < start + seconds + 1.0 && monotonicMs() < until;) {
      sleepMs(100);
      ASSERT_NO_FATAL_FAILURE(where(q, qd, p, &t));
    }
    ASSERT_GE(t, start + seconds + 1.0) << "the simulated time hardly went on";
  }

private:
  int wheres_ = 0;
};

const char kPose[] = "0.3,-0.5,0.6,0.4,0.9,-0.3";

}  // namespace

TEST_F(ComputedTorqueProgram, MovesTheArmAndRefusesWhatItCannotDoWhileHolding) {
  ASSERT_NO_FATAL_FAILURE(start("", kPose));
  type("movej 0.5 -0.3 0.8 0.5 0.7 -0.1");
  ASSERT_FALSE(reply("computedTorque: moving to 0.5000 -0.3000 0.8000").empty()) << readFile(log("servo"));
  double q[6], qd[6], p[3];
  ASSERT_NO_FATAL_FAILURE(afterMove(1.5, q, qd, p));
  const double target[6] = {0.5, -0.3, 0.8, 0.5, 0.7, -0.1};
  for (int i = 0; i < 6; i++) {
    EXPECT_DOUBLE_EQ(qd[i], target[i]) << i;
    EXPECT_NEAR(q[i], target[i], 3e-3) << "joint " << i + 1;
  }

  // The refusals: each says why, and the arm stays where it was asked to be.
  const struct {
    const char* line;
    const char* says;
  } refused[] = {
      {"movej 9 0 0 0 0 0", "refused: joint 1 (9) is outside its range"},
      {"movej 0.1 nan 0 0 0 0", "refused: joint 2 (nan) is not a finite number"},
      {"movej 0.1 0 0 0 0 1e39", "refused: joint 6 (inf) is not a finite number"},
      {"movej 1 2 3", "refused: movej takes six joint angles"},
      {"movej 0.5 -0.3 0.8 0.5 0.7 x", "refused: movej takes six joint angles"},
      {"movej 0.6 -0.3 0.8 0.5 0.7 -0.1 0.01", "refused: 0.01 s is too fast"},
      {"movej 0.6 -0.3 0.8 0.5 0.7 -0.1 -2", "refused: the duration must be above 0"},
      {"movel 2 0 0", "refused: the line leaves the arm's reach"},
      {"movel 0 0 0.5", "refused: the line leaves the arm's reach"},
      {"movel 0.4 0.3", "refused: movel takes the wrist centre's X Y Z"},
      {"movel 0.4 0.3 inf", "refused: a target coordinate is not a finite number"},
      {"law fast", "law takes ct or pd"},
  };
  for (const auto& r : refused) {
    type(r.line);
    EXPECT_FALSE(reply(std::string("computedTorque: ") + r.says, 1, 5000).empty()) << r.line << "\n"
                                                                                   << readFile(log("servo"));
  }
  ASSERT_NO_FATAL_FAILURE(where(q, qd, p));
  for (int i = 0; i < 6; i++) {
    EXPECT_DOUBLE_EQ(qd[i], target[i]) << i;
    EXPECT_NEAR(q[i], target[i], 3e-3) << "joint " << i + 1;
  }

  // A straight line of the wrist centre, 10 cm down, slowly (30 s of
  // simulated time, a fraction of a second unpaced); a move during it is
  // refused.
  char line[96];
  snprintf(line, sizeof line, "movel %.4f %.4f %.4f 30", p[0], p[1], p[2] - 0.1);
  type(line);
  type("movej 0 0 0 0 0 0");
  ASSERT_FALSE(reply("computedTorque: moving the wrist centre 0.100 m").empty()) << readFile(log("servo"));
  EXPECT_FALSE(reply("computedTorque: refused: a move is under way").empty()) << readFile(log("servo"));
  double p1[3];
  ASSERT_NO_FATAL_FAILURE(afterMove(30, q, qd, p1));
  EXPECT_NEAR(p1[0], p[0], 1e-3);
  EXPECT_NEAR(p1[1], p[1], 1e-3);
  EXPECT_NEAR(p1[2], p[2] - 0.1, 1e-3);

  // The desired angles are the program's signals qd1..qd6.
  KaTelemetryReader reader;
  ASSERT_EQ(reader.open(ring.c_str()), 1);
  KaTelemetrySample sample;
  ASSERT_EQ(reader.latest(sample), 1);
  ASSERT_EQ(sample.userCount, 6u);
  for (int i = 0; i < 6; i++) EXPECT_NEAR(sample.user[i], qd[i], 1e-4) << i;
  int fd = shm_open(ring.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  void* base = mmap(nullptr, sizeof(KaTelemetryHeader), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(base, MAP_FAILED);
  const KaTelemetryHeader* h = static_cast<const KaTelemetryHeader*>(base);
  EXPECT_EQ(h->namesCount, 6u);
  EXPECT_STREQ(h->userNames[0], "qd1");
  EXPECT_STREQ(h->userNames[5], "qd6");
  munmap(base, sizeof(KaTelemetryHeader));

  type("law pd");
  EXPECT_FALSE(reply("computedTorque: PD with gravity").empty());
  type("exit");
  EXPECT_EQ(children.awaitExit(servo, 10000), 0) << readFile(log("servo"));
}

TEST_F(ComputedTorqueProgram, TracksWithTheGenericModelOfTheArmsOwnFile) {
  ASSERT_NO_FATAL_FAILURE(start(std::string("--model ") + MEASURED_PARAM_FILE, kPose));
  ASSERT_NE(readFile(log("servo")).find("computed torque with the model of"), std::string::npos);
  type("movej 0.5 -0.3 0.8 0.5 0.7 -0.1");
  ASSERT_FALSE(reply("computedTorque: moving to").empty()) << readFile(log("servo"));
  double q[6], qd[6], p[3];
  ASSERT_NO_FATAL_FAILURE(afterMove(1.5, q, qd, p));
  for (int i = 0; i < 6; i++) EXPECT_NEAR(q[i], qd[i], 1e-3) << "joint " << i + 1;
  type("exit");
  EXPECT_EQ(children.awaitExit(servo, 10000), 0) << readFile(log("servo"));
}

// A log under way when the run is stopped without the program's asking is
// saved as a partial recording of the rows it has, with its 19 columns.
TEST_F(ComputedTorqueProgram, ALogUnderWayWhenTheRunIsStoppedIsSavedAsAPartialRecording) {
  ASSERT_NO_FATAL_FAILURE(start("", kPose, true));
  const std::string mat = dir.path + "/partial.mat";
  type("log 20 " + mat);
  sleepMs(500);
  kill(servo, SIGTERM);
  EXPECT_EQ(children.awaitExit(servo, 15000), 128 + SIGTERM);
  const std::string out = readFile(log("servo"));
  const int rows = partialRowsSaid(out, "computedTorque");
  ASSERT_GE(rows, 0) << out;
  EXPECT_GT(rows, 100);
  EXPECT_LT(rows, 20000);
  const std::vector<double> loaded = loadWithScipy(mat);
  ASSERT_GE(loaded.size(), 2u) << "not loadable";
  EXPECT_EQ(loaded[0], rows);
  EXPECT_EQ(loaded[1], 19);
}

// A model file that cannot be read ends the program before it listens or
// touches the arm.
TEST(ComputedTorqueProgramStart, RefusesAModelItCannotBuild) {
  ScratchDir dir;
  Children children;
  const std::string bad = dir.path + "/bad.param";
  FILE* f = fopen(bad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("global 1 0 2 0 0 0 1 0 0 0\n", f);
  fclose(f);
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {{"--model " + bad, 1, "cannot be built"},
               {"--model " + dir.path + "/none.param", 1, "can't open the parameter file"},
               {"--model", 2, "usage: computedTorque [--model PARAMETER_FILE]"},
               {"--fast", 2, "usage: computedTorque"}};
  for (const auto& c : cases) {
    const std::string script = dir.path + "/run.sh";
    FILE* s = fopen(script.c_str(), "w");
    ASSERT_NE(s, nullptr);
    fprintf(s, "#!/bin/sh\nexec %s %s\n", CT_PROGRAM, c.args.c_str());
    fclose(s);
    chmod(script.c_str(), 0755);
    const std::string out = dir.path + "/out.log";
    pid_t pid = children.spawn(script, -1, out);
    EXPECT_EQ(children.awaitExit(pid, 20000), c.status) << c.args;
    const std::string said = readFile(out);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("waiting for user"), std::string::npos) << said;
  }
}
