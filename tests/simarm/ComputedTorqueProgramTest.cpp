// The example computedTorque on the simulated measured arm, as processes on
// the system's ports with gather and user, unpaced: its moves under
// computed torque with eom560 and with the generic model of a parameter
// file, the targets it refuses while it holds, the desired angles it
// publishes as its own signals, and a model file it cannot use.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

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

// Changing the law: refused while a move is under way, like a second move;
// at rest the new law starts from the torques the old one commanded last, so
// no joint's torque steps.
namespace {

// The program's own log (`log SECONDS FILE`), read from the level-4 MAT-file
// it writes: one row a tick of the time (s), the six angles, the six desired
// angles (rad) and the six torques commanded (N m), in single precision,
// column after column. No rows when the file is not such a log.
struct ProgramLog {
  static const int kColumns = 19;
  int rows = 0;
  std::vector<float> data;

  explicit ProgramLog(const std::string& file) {
    const std::vector<unsigned char> bytes = contents(file);
    int32_t head[5];  // type, rows, columns, imaginary, name length
    if (bytes.size() < sizeof head) return;
    memcpy(head, bytes.data(), sizeof head);
    const size_t at = sizeof head + (size_t)head[4];
    if (head[0] != 10 || head[1] < 1 || head[2] != kColumns || head[3] != 0 ||
        bytes.size() != at + sizeof(float) * (size_t)head[1] * kColumns)
      return;
    data.resize((size_t)head[1] * kColumns);
    memcpy(data.data(), bytes.data() + at, sizeof(float) * data.size());
    rows = head[1];
  }
  double time(int row) const { return data[row]; }
  double angle(int row, int j) const { return data[(size_t)(1 + j) * rows + row]; }
  double torque(int row, int j) const { return data[(size_t)(13 + j) * rows + row]; }
  // The first row at or after `t` (s); rows when there is none.
  int rowAt(double t) const {
    int r = 0;
    while (r < rows && time(r) < t - 2e-4) r++;
    return r;
  }
  // The largest change of joint j's torque from one tick to the next over
  // rows first .. last (each against the row before it).
  double largestStep(int j, int first, int last) const {
    double most = 0;
    for (int r = first < 1 ? 1 : first; r <= last && r < rows; r++)
      most = fmax(most, fabs(torque(r, j) - torque(r - 1, j)));
    return most;
  }
};

class ComputedTorqueLawChange : public ComputedTorqueProgram {
protected:
  // The simulated time now (s).
  void now(double* t) {
    double q[6], qd[6], p[3];
    ASSERT_NO_FATAL_FAILURE(where(q, qd, p, t));
  }
  // The law `where` reports now ("ct" or "pd").
  std::string law() {
    double t;
    now(&t);
    const std::string all = readFile(log("servo"));
    const size_t at = all.rfind("computedTorque: time ");
    char law[8] = "";
    if (at == std::string::npos || sscanf(all.c_str() + at, "computedTorque: time %*f law %7s", law) != 1)
      return "";
    return law;
  }
  // Returns once the simulated time has reached t.
  void awaitTime(double t) {
    double at = 0;
    for (long long until = monotonicMs() + 60000; monotonicMs() < until;) {
      ASSERT_NO_FATAL_FAILURE(now(&at));
      if (at >= t) return;
      sleepMs(20);
    }
    FAIL() << "the simulated time stays at " << at << " s, short of " << t << " s";
  }
  // Starts the program's log of `seconds` into `file`; returns once it
  // collects rows.
  void beginLog(int seconds, const std::string& file) {
    type("log " + std::to_string(seconds) + " " + file);
    ASSERT_FALSE(reply("computedTorque: recording").empty()) << readFile(log("servo"));
  }
  void awaitLog(const std::string& file) {
    ASSERT_FALSE(reply("rows saved in <" + file + ">", 1, 60000).empty()) << readFile(log("servo"));
  }
  // Every change of law the program took: the time from which the new law
  // commands (s), and the blend's length it said (s).
  std::vector<std::pair<double, double>> takeovers() {
    const std::string all = readFile(log("servo"));
    std::vector<std::pair<double, double>> found;
    const std::string mark = " from time ";
    for (size_t at = all.find(mark); at != std::string::npos; at = all.find(mark, at + 1)) {
      double t, blend;
      if (sscanf(all.c_str() + at, " from time %lf, taking over from the last torques over %lf s", &t,
                 &blend) == 2)
        found.push_back({t, blend});
    }
    return found;
  }
};

// The move of the reported fault, from kPose; and the way back.
const char kOut[] = "movej 0.6 0.3 -0.3 0 0 0 2";
const char kBack[] = "movej 0.3 -0.5 0.6 0.4 0.9 -0.3 2";
const double kOutTarget[6] = {0.6, 0.3, -0.3, 0, 0, 0};

}  // namespace

// Under PD a change to computed torque a second into this move stepped
// joint 1 from 28 to 685 N m in one tick. Now it is refused at every moment
// of a move (a joint move or a line), with the time left, and the move goes
// on under PD, whose torques change by about 1 N m a tick; at rest the
// change is taken, and a change to the law in force changes nothing.
TEST_F(ComputedTorqueLawChange, IsRefusedDuringAMoveAndTheMoveGoesOnUnderTheOldLaw) {
  ASSERT_NO_FATAL_FAILURE(start("", kPose, true));
  // A line: refused while it is planned or under way.
  double q[6], qd[6], p[3], t;
  ASSERT_NO_FATAL_FAILURE(where(q, qd, p, &t));
  char line[96];
  snprintf(line, sizeof line, "movel %.4f %.4f %.4f 1.5", p[0], p[1], p[2] - 0.05);
  type(line);
  type("law pd");
  ASSERT_FALSE(reply("computedTorque: moving the wrist centre").empty()) << readFile(log("servo"));
  ASSERT_FALSE(reply("computedTorque: refused: a move is under way (").empty()) << readFile(log("servo"));
  EXPECT_NE(reply("computedTorque: refused: a move is under way (").find("; keeping computed torque"),
            std::string::npos);
  EXPECT_EQ(law(), "ct");
  ASSERT_NO_FATAL_FAILURE(awaitTime(t + 2.0));
  type("law pd");
  ASSERT_FALSE(reply("computedTorque: PD with gravity from time").empty()) << readFile(log("servo"));

  // The joint move of the fault.
  const std::string mat = dir.path + "/move.mat";
  ASSERT_NO_FATAL_FAILURE(beginLog(4, mat));
  type(kOut);
  ASSERT_FALSE(reply("computedTorque: moving to 0.6000 0.3000").empty()) << readFile(log("servo"));
  type("law ct");  // the move's first ticks
  double t0;
  ASSERT_NO_FATAL_FAILURE(now(&t0));
  sleepMs(1000);
  type("law ct");  // its middle
  type("law pd");  // the law in force: refused all the same
  ASSERT_FALSE(reply("computedTorque: refused: a move is under way (", 4).empty()) << readFile(log("servo"));
  EXPECT_NE(
      reply("computedTorque: refused: a move is under way (", 2).find("s left); keeping PD with gravity"),
      std::string::npos);
  double t1;
  ASSERT_NO_FATAL_FAILURE(now(&t1));
  EXPECT_LT(t1, t0 + 2.0) << "the move was over before the last change was asked for";
  EXPECT_EQ(law(), "pd");
  ASSERT_NO_FATAL_FAILURE(awaitLog(mat));

  const ProgramLog out(mat);
  ASSERT_GT(out.rows, 3000) << mat;
  const int last = out.rows - 1;
  for (int j = 0; j < 6; j++) {
    EXPECT_LT(out.largestStep(j, 1, last), 10.0) << "joint " << j + 1;
    EXPECT_NEAR(out.angle(last, j), kOutTarget[j], 0.03) << "joint " << j + 1;
  }
  EXPECT_EQ(takeovers().size(), 1u) << readFile(log("servo"));

  // At rest: the law in force stays, the other takes over.
  type("law pd");
  EXPECT_FALSE(reply("computedTorque: PD with gravity already").empty()) << readFile(log("servo"));
  type("law ct");
  EXPECT_FALSE(reply("computedTorque: computed torque from time").empty()) << readFile(log("servo"));
  EXPECT_EQ(takeovers().size(), 2u);
  EXPECT_EQ(law(), "ct");
  type("exit");
  EXPECT_EQ(children.awaitExit(servo, 10000), 0) << readFile(log("servo"));
}

namespace {

struct LawChangeCase {
  const char* name;
  const char* args;             // the program's arguments
  const char* from;             // the law of the move before the change
  std::vector<const char*> to;  // the laws changed to, one after another
  bool rightAfterTheMove;       // the first change at the move's end, or after a second at rest
  bool paced;                   // unpaced, lines typed come minutes of simulated time apart
};

void PrintTo(const LawChangeCase& c, std::ostream* os) { *os << c.name; }

class ComputedTorqueLawHandover : public ComputedTorqueLawChange,
                                  public ::testing::WithParamInterface<LawChangeCase> {};

// Each pair of laws, the arm standing off its target where the old law left
// it (a PD hold stops some 15 mrad short; computed torque at 100 rad/s makes
// hundreds of N m of that); right as a move ends; back and forth during a
// blend, the first changes a few ticks apart.
const LawChangeCase kLawChanges[] = {
    {"PdToComputedTorqueAtRest", "", "pd", {"ct"}, false, true},
    {"ComputedTorqueToPdAtRest", "", "ct", {"pd"}, false, true},
    {"PdToComputedTorqueOfTheGenericModelAtRest", "--model " MEASURED_PARAM_FILE, "pd", {"ct"}, false, true},
    {"PdToComputedTorqueAsTheMoveEnds", "", "pd", {"ct"}, true, true},
    {"BackAndForthDuringTheBlend", "", "pd", {"ct", "pd", "ct", "pd", "ct"}, false, true},
};

}  // namespace

// The change itself steps no torque: at the tick the new law takes over each
// joint's torque moves by less than 10 N m, and up to 0.2 s after the blend
// by at most 10 N m more than the law the arm ends under changes it on its
// own from one tick to the next in a move after it (computed torque answers
// a single encoder count of a joint with up to about 17 N m; PD with about 1).
TEST_P(ComputedTorqueLawHandover, StartsFromTheTorquesCommandedLastWithoutAStep) {
  const LawChangeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(c.args, kPose, c.paced));
  if (strcmp(c.from, "pd") == 0) {
    type("law pd");
    ASSERT_FALSE(reply("computedTorque: PD with gravity from time").empty()) << readFile(log("servo"));
  }
  const size_t before = takeovers().size();
  const std::string mat = dir.path + "/change.mat";
  if (c.rightAfterTheMove) {
    ASSERT_NO_FATAL_FAILURE(beginLog(8, mat));
    type(kOut);
    ASSERT_FALSE(reply("computedTorque: moving to").empty()) << readFile(log("servo"));
    double t0;
    ASSERT_NO_FATAL_FAILURE(now(&t0));
    ASSERT_NO_FATAL_FAILURE(awaitTime(t0 + 1.8));
    // Asked again a few ticks apart until the move has ended.
    const std::string ask = std::string("law ") + c.to[0] + "\n";
    for (int i = 0; i < 3000 && takeovers().size() == before; i++) {
      ASSERT_EQ(write(console, ask.data(), ask.size()), (ssize_t)ask.size());
      sleepMs(3);
    }
  } else {
    type(kOut);
    ASSERT_FALSE(reply("computedTorque: moving to").empty()) << readFile(log("servo"));
    double q[6], qd[6], p[3];
    ASSERT_NO_FATAL_FAILURE(afterMove(2.0, q, qd, p));
    // Unpaced, the program runs hundreds of times faster than real time:
    // the lines typed from here to the reference move come further apart
    // in simulated time than the longest log holds.
    ASSERT_NO_FATAL_FAILURE(beginLog(c.paced ? 6 : 90, mat));
    sleepMs(100);  // some ticks before the change
    std::string burst;
    for (size_t i = 0; i + 1 < c.to.size(); i++) burst += std::string("law ") + c.to[i] + "\n";
    if (!burst.empty()) {
      ASSERT_EQ(write(console, burst.data(), burst.size()), (ssize_t)burst.size());
      sleepMs(200);
    }
    type(std::string("law ") + c.to.back());
  }
  const size_t expected = before + (c.rightAfterTheMove ? 1 : c.to.size());
  for (long long until = monotonicMs() + 10000; takeovers().size() < expected && monotonicMs() < until;)
    sleepMs(20);
  const std::vector<std::pair<double, double>> all = takeovers();
  ASSERT_EQ(all.size(), expected) << readFile(log("servo"));
  const double last = all.back().first, blend = all.back().second;

  // The reference: a move under the law the arm ends under, once its blend is over.
  ASSERT_NO_FATAL_FAILURE(awaitTime(last + blend + 0.3));
  type(kBack);
  ASSERT_FALSE(reply("computedTorque: moving to", 2).empty()) << readFile(log("servo"));
  double moved;
  ASSERT_NO_FATAL_FAILURE(now(&moved));
  ASSERT_NO_FATAL_FAILURE(awaitLog(mat));
  const ProgramLog L(mat);
  ASSERT_GT(L.rows, 0) << mat;
  ASSERT_GE(L.time(L.rows - 1), moved + 2.0) << "the log ended before the reference move";
  const int settled = L.rowAt(last + blend + 0.2);
  EXPECT_GT(fabs(L.angle(L.rows - 1, 0) - L.angle(settled, 0)), 0.2) << "no reference move in the log";
  double own[6];
  for (int j = 0; j < 6; j++) own[j] = L.largestStep(j, settled + 1, L.rows - 1);

  for (size_t s = before; s < all.size(); s++) {
    const double t = all[s].first;
    const int k = L.rowAt(t);
    ASSERT_GT(k, 5) << "the change at " << t << " s is not in the log, from " << L.time(0) << " s";
    ASSERT_NEAR(L.time(k), t, 1e-3);
    const int end = L.rowAt(t + all[s].second + 0.2);
    for (int j = 0; j < 6; j++) {
      EXPECT_LT(fabs(L.torque(k, j) - L.torque(k - 1, j)), 10.0)
          << "joint " << j + 1 << " at the change at " << t << " s";
      EXPECT_LE(L.largestStep(j, k - 5, end), 10.0 + own[j])
          << "joint " << j + 1 << " after the change at " << t << " s; on its own " << own[j] << " N m";
    }
  }
  type("exit");
  EXPECT_EQ(children.awaitExit(servo, 10000), 0) << readFile(log("servo"));
}

INSTANTIATE_TEST_SUITE_P(EveryPairAndMoment, ComputedTorqueLawHandover, ::testing::ValuesIn(kLawChanges),
                         [](const ::testing::TestParamInfo<LawChangeCase>& i) { return i.param.name; });

// The measured arm's file with 1e30 N m of Coulomb friction on joint 2 (a
// model that would command it): refused by the parameter-file reader before
// the program listens or touches the arm, the file, line and field named;
// the run never began (no telemetry ring was made, so no arm was powered).
TEST(ComputedTorqueProgramStart, RefusesAModelWhoseFrictionNoBoardCanCommand) {
  ScratchDir dir;
  Children children;
  std::string text = readFile(MEASURED_PARAM_FILE);
  const std::string from = "13.58  7.655  16.98  9.569";
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  int line = 1;
  for (size_t i = 0; i < at; i++) line += text[i] == '\n';
  text.replace(at, from.size(), "1e30 7.655 1e30 9.569");
  const std::string bad = dir.path + "/friction.param";
  FILE* f = fopen(bad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  fclose(f);
  const std::string ring = "/ka_ct_refused_" + std::to_string(getpid());
  const std::string script = dir.path + "/run.sh";
  FILE* s = fopen(script.c_str(), "w");
  ASSERT_NE(s, nullptr);
  fprintf(s, "#!/bin/sh\nKA_SIM_UNPACED=1 KA_TELEMETRY_NAME=%s exec %s --model %s\n", ring.c_str(),
          CT_PROGRAM, bad.c_str());
  fclose(s);
  chmod(script.c_str(), 0755);
  const std::string out = dir.path + "/out.log";
  const pid_t pid = children.spawn(script, -1, out);
  EXPECT_EQ(children.awaitExit(pid, 20000), 1);
  const std::string said = readFile(out);
  EXPECT_NE(said.find(bad + ":" + std::to_string(line) + ": link 2 coulombPlus: 1e+30 N m, above 223 N m"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("cannot be built"), std::string::npos) << said;
  EXPECT_EQ(said.find("waiting for user"), std::string::npos) << said;
  EXPECT_EQ(said.find("running at"), std::string::npos) << said;
  const int fd = shm_open(ring.c_str(), O_RDONLY, 0);
  EXPECT_LT(fd, 0) << "the run began: its telemetry ring " << ring << " exists";
  if (fd >= 0) {
    close(fd);
    shm_unlink(ring.c_str());
  }
}
