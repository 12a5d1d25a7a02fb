// The example control program on the simulated arm as an operator runs it,
// with gather and user as processes on the system's ports: rigs without the
// wrist sensors, and what the program and its telemetry ring say when the
// run ends, asked or not.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "runtime/KaTelemetryReader.h"
#include "support/TelemetryHeaderView.h"
#include "support/MatFileReading.h"
#include "support/OperatorSession.h"
#include "support/Processes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A session whose control program starts with the environment variables
// given (NAME=VALUE, ';'-separated) and publishes into a ring of its own,
// which the test maps while the program runs.
class ExampleRun : public OperatorSession {
protected:
  std::string ring = "/ka-example-run-" + std::to_string(getpid());

  void start(const std::string& settings) {
    setenv("KA_TELEMETRY_NAME", ring.c_str(), 1);
    std::vector<std::string> set;
    size_t from = 0;
    while (from < settings.size()) {
      size_t end = settings.find(';', from);
      if (end == std::string::npos) end = settings.size();
      const std::string item = settings.substr(from, end - from);
      const size_t eq = item.find('=');
      if (eq != std::string::npos) {
        setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
        set.push_back(item.substr(0, eq));
      }
      from = end + 1;
    }
    OperatorSession::SetUp();
    for (const std::string& name : set) unsetenv(name.c_str());
    unsetenv("KA_TELEMETRY_NAME");
  }
  void SetUp() override {}  // each test starts the session with its settings

  // Maps the ring (the program has passed InitManipulator).
  void mapRing() {
    for (int waited = 0; !telemetry.isOpen() && waited < 3000; waited += 20) {
      telemetry.open(ring.c_str());
      if (!telemetry.isOpen()) sleepMs(20);
    }
    ASSERT_TRUE(telemetry.isOpen());
  }
  // The ring's last sample once the run has ended it.
  KaTelemetrySample finalSample() {
    KaTelemetrySample s = {};
    for (int waited = 0; telemetry.state() != KA_TELEMETRY_ENDED && waited < 5000; waited += 20) sleepMs(20);
    EXPECT_EQ(telemetry.state(), KA_TELEMETRY_ENDED);
    EXPECT_EQ(telemetry.latest(s), 1);
    return s;
  }

  KaTelemetryReader telemetry;
};

struct Rig {
  const char* settings;
  const char* sensors;  // what the example says it has
};

// A rig without the JR3 PCI card, and one whose accelerometer does not
// answer: the arm runs, records and holds; the sensor that is missing is
// said once at the start.
TEST_F(ExampleRun, OnARigWithoutWristSensorsTheWholeSessionRunsAndEndsWithStatusZero) {
  const Rig rigs[] = {{"KA_SIM_FAULTS=jr3-card-absent", "force sensor none, accelerometer none"},
                      {"KA_SIM_FAULTS=accel-silent", "force sensor present, accelerometer none"}};
  for (const Rig& rig : rigs) {
    SCOPED_TRACE(rig.settings);
    start(rig.settings);
    mapRing();
    std::string out = awaitText(log("servo"), "accelerometer", 3000);
    EXPECT_THAT(out, HasSubstr(rig.sensors));
    EXPECT_THAT(out, HasSubstr("no accelerometer (it did not start)"));
    KaTelemetrySample now = {};
    ASSERT_EQ(telemetry.latest(now), 1);
    EXPECT_TRUE(now.status & KA_TELEMETRY_POWER);
    EXPECT_FALSE(now.status & KA_TELEMETRY_FORCE);

    const std::string mat = dir.path + "/sensorless.mat";
    type("record 1 " + mat);
    ASSERT_THAT(awaitText(log("gather"), "saved", 10000), HasSubstr("data are saved in <" + mat + ">"));
    EXPECT_EQ(loadWithScipy(mat).size(), 2u + 1000u * 7u) << "1000 rows of 7 columns";
    type("where");
    EXPECT_THAT(awaitText(log("servo"), "holdAndMove: time", 3000), HasSubstr("holdAndMove: time"));
    type("exit");
    EXPECT_EQ(children.awaitExit(servo, 10000), 0);
    EXPECT_EQ(children.awaitExit(gather), 0);
    EXPECT_EQ(children.awaitExit(user), 0);
    expectArmLeftSafe(finalSample());
    telemetry.close();
    TearDown();
  }
}

TEST_F(ExampleRun, OnARigWithoutTheJr3CardAnInterruptEndsTheRunWithZeroTorque) {
  start("KA_SIM_FAULTS=jr3-card-absent");
  mapRing();
  sleepMs(300);
  ASSERT_EQ(kill(servo, SIGINT), 0);
  EXPECT_EQ(children.awaitExit(servo, 10000), 128 + SIGINT);
  const KaTelemetrySample last = finalSample();
  expectArmLeftSafe(last);
  EXPECT_THAT(readFile(log("servo")), HasSubstr("servo stopped by signal 2"));
}

// The names in a directory, hidden ones included.
std::vector<std::string> namesIn(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  return names;
}

struct UnaskedStop {
  const char* settings;
  int signo;           // sent once the log runs; 0: none
  const char* reason;  // as the example prints it
  int status;
};

// A log the program keeps in itself is saved, as a partial recording, when
// the run stops without its asking: the file loads, holds every row the
// program says, and no temporary file is left beside it.
TEST_F(ExampleRun, AnUnaskedStopDuringALogLeavesALoadablePartialFileAndNoTemporaryFile) {
  const UnaskedStop stops[] = {
      {"KA_SIM_FAULTS=tick-delay:0.01@2", 0, "; the run stopped: overrun (+", 1},
      {"", SIGTERM, "; the run stopped: signal 15", 128 + SIGTERM},
  };
  for (const UnaskedStop& stop : stops) {
    SCOPED_TRACE(stop.reason);
    start(stop.settings);
    const std::string mat = dir.path + "/partial.mat";
    type("log 20 " + mat);
    ASSERT_THAT(awaitText(log("servo"), "rows into", 5000), HasSubstr("recording 20000 rows into <" + mat));
    if (stop.signo) {
      sleepMs(500);
      kill(servo, stop.signo);
    }
    EXPECT_EQ(children.awaitExit(servo, 15000), stop.status);
    const std::string out = readFile(log("servo"));
    std::string said;
    const int rows = partialRowsSaid(out, "holdAndMove", &said);
    ASSERT_GE(rows, 0) << out;
    EXPECT_THAT(said, HasSubstr(stop.reason));
    EXPECT_GT(rows, 100);
    EXPECT_LT(rows, 20000);
    const std::vector<double> loaded = loadWithScipy(mat);
    ASSERT_GE(loaded.size(), 2u) << "not loadable";
    EXPECT_EQ(loaded[0], rows);
    EXPECT_EQ(loaded[1], 7);
    for (const std::string& name : namesIn(dir.path))
      EXPECT_THAT(name, Not(::testing::StartsWith("."))) << "a temporary file is left: " << name;
    kill(gather, SIGTERM);
    kill(user, SIGTERM);
    children.awaitExit(gather);
    children.awaitExit(user);
    remove(mat.c_str());
    TearDown();
  }
}

// Under a file-size limit smaller than the telemetry ring, the example runs
// without the ring and says so; a log bigger than the limit is reported not
// saved and leaves nothing behind; the run goes on to a normal exit.
TEST_F(ExampleRun, UnderAFileSizeLimitTheRunGoesOnWithoutTheRingAndALogTooBigIsReportedNotSaved) {
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  struct rlimit limit = was;
  limit.rlim_cur = 500 * 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);  // the programs started now inherit it
  start("KA_SIM_UNPACED=1");
  setrlimit(RLIMIT_FSIZE, &was);
  EXPECT_THAT(awaitText(log("servo"), "no telemetry", 3000),
              HasSubstr("InitManipulator(): no telemetry: the ring could not be made"));
  EXPECT_FALSE(telemetry.open(ring.c_str())) << "no ring, not even an empty one";
  const std::string mat = dir.path + "/big.mat";
  type("log 60 " + mat);  // 60000 rows of 7 floats: 1.7 MB
  EXPECT_THAT(awaitText(log("servo"), "NOT saved", 30000),
              HasSubstr("error: recording NOT saved in <" + mat));
  type("where");
  EXPECT_THAT(awaitText(log("servo"), "holdAndMove: time", 3000), HasSubstr("holdAndMove: time"));
  type("exit");
  EXPECT_EQ(children.awaitExit(servo, 10000), 0);
  EXPECT_EQ(children.awaitExit(gather), 0);
  EXPECT_EQ(children.awaitExit(user), 0);
  for (const std::string& name : namesIn(dir.path))
    EXPECT_THAT(name, Not(::testing::StartsWith("."))) << "a temporary file is left: " << name;
  EXPECT_EQ(readFile(mat), "") << "no file of the log's name";
}

// A standard output whose reader went away: the runtime's writer thread
// meets SIGPIPE, the program ends by it, and the ring's last word is the
// arm as it was left, with the reason.
TEST(ExampleOutput, ADeathBySigpipeOnTheTextsThreadStillEndsTheRingWithTheArmSafe) {
  ASSERT_FALSE(listening(testPorts().command()) || listening(testPorts().console()) ||
               listening(testPorts().gather()))
      << "ports in use";
  ScratchDir dir;
  Children children;
  const std::string ring = "/ka-example-pipe-" + std::to_string(getpid());
  const std::string fifo = dir.path + "/servo.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // not inherited by the programs
  ASSERT_GE(reader, 0);
  const pid_t gather = children.spawn(GATHER_PROGRAM, -1, dir.path + "/gather.log");
  setenv("KA_TELEMETRY_NAME", ring.c_str(), 1);
  // The program starts with SIGPIPE at its default, whatever this test has.
  void (*was)(int) = signal(SIGPIPE, SIG_DFL);
  const pid_t servo = children.spawn(HOLD_PROGRAM, -1, fifo);
  signal(SIGPIPE, was);
  unsetenv("KA_TELEMETRY_NAME");
  ASSERT_TRUE(awaitListening(testPorts().command()) && awaitListening(testPorts().gather()) &&
              awaitListening(testPorts().console()));
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  children.spawn(USER_PROGRAM, console[0], dir.path + "/user.log");
  close(console[0]);
  KaTelemetryReader telemetry;
  TelemetryHeaderView header;
  for (int waited = 0; !telemetry.isOpen() && waited < 10000; waited += 20) {
    if (!telemetry.open(ring.c_str())) sleepMs(20);
  }
  ASSERT_TRUE(telemetry.isOpen());
  ASSERT_EQ(header.map(ring), 1);
  sleepMs(200);
  close(reader);  // nobody will read the program's output again
  const std::string where = "where\n";
  ASSERT_EQ(write(console[1], where.data(), where.size()), static_cast<ssize_t>(where.size()));
  EXPECT_EQ(children.awaitExit(servo, 10000), 128 + SIGPIPE);
  ASSERT_EQ(telemetry.state(), KA_TELEMETRY_ENDED);
  KaTelemetrySample last;
  ASSERT_EQ(telemetry.latest(last), 1);
  expectArmLeftSafe(last);
  EXPECT_EQ(header.stopReason(), "signal 13");
  close(console[1]);
  children.awaitExit(gather, 100);
}

// Ticks the ring published per second of wall time over ms.
double tickRate(KaTelemetryReader& ring, int ms) {
  const uint64_t h0 = ring.head();
  const long long t0 = monotonicMs();
  sleepMs(ms);
  return (ring.head() - h0) * 1000.0 / (monotonicMs() - t0);
}

// 2000 "where" into a standard output nobody reads: the example prints from
// its loop through the runtime, so the loop keeps its rate (texts that do
// not fit are dropped and counted) and the session ends normally once the
// output is read again.
TEST(ExampleOutput, AStandardOutputNobodyReadsNeverHoldsUpTheLoop) {
  ASSERT_FALSE(listening(testPorts().command()) || listening(testPorts().console()) ||
               listening(testPorts().gather()))
      << "ports in use";
  ScratchDir dir;
  Children children;
  const std::string ring = "/ka-example-output-" + std::to_string(getpid());
  const std::string fifo = dir.path + "/servo.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // not read until the end
  ASSERT_GE(reader, 0);
  const pid_t gather = children.spawn(GATHER_PROGRAM, -1, dir.path + "/gather.log");
  setenv("KA_TELEMETRY_NAME", ring.c_str(), 1);
  const pid_t servo = children.spawn(HOLD_PROGRAM, -1, fifo);
  unsetenv("KA_TELEMETRY_NAME");
  ASSERT_TRUE(awaitListening(testPorts().command()) && awaitListening(testPorts().gather()) &&
              awaitListening(testPorts().console()));
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  const pid_t user = children.spawn(USER_PROGRAM, console[0], dir.path + "/user.log");
  close(console[0]);
  KaTelemetryReader telemetry;
  for (int waited = 0; !telemetry.isOpen() && waited < 10000; waited += 20) {
    if (!telemetry.open(ring.c_str())) sleepMs(20);
  }
  ASSERT_TRUE(telemetry.isOpen());
  const double before = tickRate(telemetry, 500);

  std::string lines;
  for (int i = 0; i < 2000; i++) lines += "where\n";
  ASSERT_EQ(write(console[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  sleepMs(500);  // the pipe is full by now
  // The best of twelve quarter seconds: a blocked output would slow every
  // one, a busy host only some.
  double during = 0;
  for (int window = 0; window < 12; window++) {
    const double rate = tickRate(telemetry, 250);
    if (rate > during) during = rate;
  }
  EXPECT_TRUE(children.alive(servo));
  EXPECT_GT(during, 0.8 * before) << "ticks per second before " << before << ", with output blocked "
                                  << during;
  printf("%.0f ticks per second before, %.0f with standard output blocked\n", before, during);

  const std::string exitLine = "exit\n";
  ASSERT_EQ(write(console[1], exitLine.data(), exitLine.size()), static_cast<ssize_t>(exitLine.size()));
  std::string out;
  char buffer[65536];
  int status = -1;
  for (int waited = 0; status == -1 && waited < 20000; waited += 10) {
    ssize_t n;
    while ((n = read(reader, buffer, sizeof(buffer))) > 0) out.append(buffer, n);
    status = children.awaitExit(servo, 10);
  }
  ssize_t n;
  while ((n = read(reader, buffer, sizeof(buffer))) > 0) out.append(buffer, n);  // its last words
  EXPECT_EQ(status, 0);
  EXPECT_THAT(out, HasSubstr("runtime texts dropped: standard output was not taking them"));
  EXPECT_NE(out.find("holdAndMove: end"), std::string::npos)
      << out.substr(out.size() > 500 ? out.size() - 500 : 0);
  close(console[1]);
  close(reader);
  children.awaitExit(gather);
  children.awaitExit(user);
}

}  // namespace
