// The runtime's safety paths as a user meets them: a control program on the
// simulated rig (the rig probe, RigProbe.cpp) run as a process, with this
// test as its console and logger, killed, faulted, stalled or starved of its
// standard output. The probe copies the simulated board's DAC outputs into a
// shared file, so what the board holds is seen even after the probe died.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "RigProbe.h"
#include "runtime/KaTelemetryReader.h"
#include "support/TelemetryHeaderView.h"
#include "network/KaProtocol.h"
#include "support/Peer.h"
#include "support/Processes.h"

namespace {

// The ticks a probe made so far, and the host's time of the last.
struct TickMark {
  int ticks;
  long long ns;
};

// One probe run: its state file, its companions and its process.
class Probe {
public:
  explicit Probe(const char* mode) : mode_(mode) {
    statePath_ = dir_.path + "/state";
    outPath_ = dir_.path + "/out.txt";
    int fd = open(statePath_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0 && ftruncate(fd, sizeof(RigProbeState)) == 0)
      state = static_cast<RigProbeState*>(
          mmap(nullptr, sizeof(RigProbeState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (fd >= 0) close(fd);
  }
  ~Probe() {
    if (state) munmap(state, sizeof(RigProbeState));
  }

  // Starts the probe with standard output into outPath (a FIFO when given),
  // connects as console and logger, waits for its first 50 ticks.
  int start(const std::string& out = "") {
    if (!state || state == MAP_FAILED) return 0;
    setenv("KA_PROBE_MODE", mode_, 1);
    setenv("KA_PROBE_STATE", statePath_.c_str(), 1);
    pid = children.spawn(PROBE_PROGRAM, -1, out.empty() ? outPath_ : out);
    unsetenv("KA_PROBE_MODE");
    unsetenv("KA_PROBE_STATE");
    if (pid < 0) return 0;
    if (!user.connect(testPorts().command()) || !gather.connect(testPorts().gather())) return 0;
    for (int waited = 0; state->ticks < 50 && waited < 20000; waited += 5) {
      if (!children.alive(pid)) return 1;  // a mode that ends early
      sleepMs(5);
    }
    return 1;
  }
  // start, with one more variable set for the probe alone.
  int startWith(const char* name, const char* value) {
    setenv(name, value, 1);
    int started = start();
    unsetenv(name);
    return started;
  }
  int dacsZero() const {
    for (int i = 0; i < 6; i++)
      if (state->dac[i] != 0.0f) return 0;
    return 1;
  }
  std::string output() const { return readFile(outPath_); }
  TickMark mark() const { return {state->ticks, state->lastTickNs}; }
  const std::string& dir() const { return dir_.path; }

  RigProbeState* state = nullptr;
  pid_t pid = -1;
  Children children;
  Peer user, gather;

private:
  const char* mode_;
  ScratchDir dir_;
  std::string statePath_, outPath_;
};

struct DeathCase {
  const char* mode;
  const char* what;
  const char* reason;  // the ring's
};

// The fault's handler also ends the telemetry ring, on the servo thread's
// alternate stack (the overflowed one is of no use).
TEST(RuntimeProcess, ANullPointerAStackOverflowAndAnAbortLeaveEveryDacAtZero) {
  const DeathCase cases[] = {{"segv", "dereferences a null pointer", "signal 11"},
                             {"stack", "overflows its stack", "signal 11"},
                             {"abort", "calls abort()", "signal 6"}};
  for (const DeathCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ring = "/ka-probe-fault-" + std::to_string(getpid()) + "-" + c.mode;
    Probe probe(c.mode);
    setenv("KA_TELEMETRY_NAME", ring.c_str(), 1);
    const int started = probe.start();
    unsetenv("KA_TELEMETRY_NAME");
    ASSERT_EQ(started, 1);
    int status = probe.children.awaitExit(probe.pid, 20000);
    EXPECT_NE(status, -1) << "still running";
    EXPECT_NE(status, 0);
    EXPECT_EQ(probe.state->torqueSeen, 1);
    EXPECT_EQ(probe.dacsZero(), 1) << "volts left: " << probe.state->dac[1] << " " << probe.state->dac[2]
                                   << " " << probe.state->dac[4] << "\n"
                                   << probe.output();
    KaTelemetryReader telemetry;
    TelemetryHeaderView header;
    const int opened = telemetry.open(ring.c_str()) && header.map(ring);
    shm_unlink(ring.c_str());  // left under its name by the program's death
    ASSERT_EQ(opened, 1) << telemetry.refusal();
    EXPECT_EQ(telemetry.state(), KA_TELEMETRY_ENDED);
    KaTelemetrySample last;
    ASSERT_EQ(telemetry.latest(last), 1);
    expectArmLeftSafe(last);
    EXPECT_EQ(header.stopReason(), c.reason);
  }
}

TEST(RuntimeProcess, EachSignalThatEndsTheProgramLeavesEveryDacAtZero) {
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE("signal " + std::to_string(signo));
    Probe probe("serve");
    ASSERT_EQ(probe.start(), 1);
    ASSERT_EQ(probe.dacsZero(), 0);
    kill(probe.pid, signo);
    EXPECT_EQ(probe.children.awaitExit(probe.pid, 20000), 128 + signo);
    EXPECT_EQ(probe.dacsZero(), 1) << probe.output();
    EXPECT_NE(probe.output().find("servo stopped by signal " + std::to_string(signo)), std::string::npos)
        << probe.output();
  }
}

TEST(RuntimeProcess, AProgramStartedWithInterruptIgnoredKeepsServoingThroughIt) {
  Probe probe("serve");
  ASSERT_EQ(probe.startWith("KA_PROBE_IGNORE_INT", "1"), 1);
  kill(probe.pid, SIGINT);
  int ticks = probe.state->ticks;
  for (int waited = 0; probe.state->ticks < ticks + 200 && waited < 20000; waited += 10) sleepMs(10);
  EXPECT_GE(probe.state->ticks, ticks + 200);
  EXPECT_TRUE(probe.children.alive(probe.pid));
  EXPECT_EQ(probe.dacsZero(), 0);
  kill(probe.pid, SIGTERM);
  EXPECT_EQ(probe.children.awaitExit(probe.pid, 20000), 128 + SIGTERM);
  EXPECT_EQ(probe.dacsZero(), 1);
}

TEST(RuntimeProcess, AProgramThatSurvivesItsStopSignalEndsAtItsNextTick) {
  Probe probe("serve");
  ASSERT_EQ(probe.startWith("KA_PROBE_OWN_TERM", "1"), 1);
  kill(probe.pid, SIGTERM);
  EXPECT_EQ(probe.children.awaitExit(probe.pid, 20000), 1);
  EXPECT_EQ(probe.dacsZero(), 1);
  EXPECT_NE(probe.output().find("servo runtime stopped (signal): the control program ends"),
            std::string::npos)
      << probe.output();
}

TEST(RuntimeProcess, ANonFiniteTorqueStopsTheArmAndEndsTheProgram) {
  Probe probe("nan");
  ASSERT_EQ(probe.start(), 1);
  EXPECT_EQ(probe.children.awaitExit(probe.pid, 20000), 1);
  EXPECT_EQ(probe.dacsZero(), 1);
  std::string out = probe.output();
  EXPECT_NE(out.find("error: SetTorque(): the torque of joint 2 is not a finite number"), std::string::npos)
      << out;
  EXPECT_NE(out.find("servo runtime stopped (torque not a number): the control program ends"),
            std::string::npos)
      << out;
}

TEST(RuntimeProcess, AProgramThatStopsTickingHasItsTorqueTakenOffWithinTheWatchdogLimit) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // A sanitizer's build takes longer than 20 ms over its first tick on a
  // busy host (the probe stalled before it), which is no stuck loop.
  const int limitMs = 60;
#else
  const int limitMs = 20;
#endif
  // The limit plus two periods, and room for a loaded host. A host busy
  // enough to hold the watchdog's own thread up makes it wait longer on
  // purpose (it judges the servo thread only once it runs itself; held up
  // throughout the probe's spin, it never judges it, and the run goes on),
  // so the latest the torque may go off is held over the best of three runs;
  // never before the limit, in any run.
  const double slack = 30.0;
  double best = 1e9;
  for (int run = 0; run < 3 && best > limitMs + 2.0 + slack; run++) {
    Probe probe("spin");
    ASSERT_EQ(probe.startWith("KA_SERVO_WATCHDOG_MS", std::to_string(limitMs).c_str()), 1);
    const int status = probe.children.awaitExit(probe.pid, 20000);
    std::string out = probe.output();
    if (status == 5 && out.find("servo stalled") == std::string::npos) {
      printf("no stall judged: the host held the watchdog up for the whole spin\n");
      continue;
    }
    EXPECT_EQ(status, 1);  // it woke up, and ended at its tick
    ASSERT_EQ(probe.dacsZero(), 1);
    ASSERT_NE(probe.state->firstZeroNs, 0) << "status " << status << ", ticks " << probe.state->ticks << "\n"
                                           << out;
    const double ms = (probe.state->firstZeroNs - probe.state->lastTickNs) * 1e-6;
    EXPECT_GE(ms, limitMs - 1.0);
    EXPECT_NE(out.find("servo stalled: no tick for"), std::string::npos) << out;
    EXPECT_NE(out.find("servo runtime stopped (stall): the control program ends"), std::string::npos) << out;
    printf("torque off %.2f ms after the last tick (limit %d ms)\n", ms, limitMs);
    if (ms < best) best = ms;
  }
  EXPECT_LE(best, limitMs + 2.0 + slack);
  RecordProperty("torque_off_after_ms", std::to_string(best));
}

// A simulated arm does not move while the host holds its program up: by
// default (no KA_SERVO_WATCHDOG_MS) a busy spell of 100 ms is no stall there,
// as it would be on a real arm, but a program stuck for good is still stopped.
TEST(RuntimeProcess, OnTheSimulatedArmTheDefaultStallLimitWaitsOutABusyHost) {
  const struct {
    const char* spinMs;
    int status;  // 5: the run went on after the spin
    bool stalled;
  } cases[] = {{"100", 5, false}, {"3000", 1, true}};
  for (const auto& c : cases) {
    // A host that holds the watchdog up for all of a stuck spell lets the
    // run go on (above); the stuck one is tried three times.
    std::unique_ptr<Probe> probe;
    int status = -1;
    std::string out;
    for (int run = 0; run < (c.stalled ? 3 : 1); run++) {
      probe.reset();  // the last one's files go first
      probe.reset(new Probe("spin"));
      ASSERT_EQ(probe->startWith("KA_PROBE_SPIN_MS", c.spinMs), 1);
      status = probe->children.awaitExit(probe->pid, 20000);
      out = probe->output();
      if (!c.stalled || out.find("servo stalled") != std::string::npos) break;
    }
    EXPECT_EQ(status, c.status) << c.spinMs;
    if (c.stalled) {
      EXPECT_NE(out.find("(limit 250.0 ms); torque off, arm powered down"), std::string::npos) << out;
      EXPECT_EQ(probe->dacsZero(), 1);
      EXPECT_GE((probe->state->firstZeroNs - probe->state->lastTickNs) * 1e-6, 249.0);
    } else {
      EXPECT_EQ(out.find("servo stalled"), std::string::npos) << out;
    }
  }
}

// The watchdog that stops the arm of a stuck program also ends its ring
// with what the arm then has, while the program is still stuck.
TEST(RuntimeProcess, AStallEndsTheTelemetryRingWithZeroTorquePowerOffAndTheReason) {
  const std::string ring = "/ka-probe-stall-" + std::to_string(getpid());
  Probe probe("spin");
  setenv("KA_TELEMETRY_NAME", ring.c_str(), 1);
  setenv("KA_PROBE_SPIN_MS", "3000", 1);
  // A limit no busy host reaches in the probe's first ticks.
  ASSERT_EQ(probe.startWith("KA_SERVO_WATCHDOG_MS", "200"), 1);
  unsetenv("KA_PROBE_SPIN_MS");
  unsetenv("KA_TELEMETRY_NAME");
  KaTelemetryReader telemetry;
  TelemetryHeaderView header;
  ASSERT_EQ(telemetry.open(ring.c_str()), 1);
  ASSERT_EQ(header.map(ring), 1);
  for (int waited = 0; telemetry.state() != KA_TELEMETRY_ENDED && waited < 2000; waited += 10) sleepMs(10);
  EXPECT_TRUE(probe.children.alive(probe.pid)) << "still stuck";
  ASSERT_EQ(telemetry.state(), KA_TELEMETRY_ENDED);
  KaTelemetrySample last;
  ASSERT_EQ(telemetry.latest(last), 1);
  expectArmLeftSafe(last);
  EXPECT_EQ(header.stopReason(), "stall");
  EXPECT_EQ(probe.children.awaitExit(probe.pid, 20000), 1);
  KaTelemetrySample after;
  ASSERT_EQ(telemetry.latest(after), 1);
  EXPECT_EQ(after.tick, last.tick) << "nothing published after the end";
}

TEST(RuntimeProcess, AStopSignalToAStuckProgramEndsItWithTheArmSafe) {
  // Stuck for far longer than the signal can take to come, however busy the
  // host: a spin that ended first would end the program at its next tick,
  // stalled, before the signal.
  Probe probe("spin");
  setenv("KA_PROBE_SPIN_MS", "20000", 1);
  const int started = probe.startWith("KA_SERVO_WATCHDOG_MS", "200");
  unsetenv("KA_PROBE_SPIN_MS");
  ASSERT_EQ(started, 1);
  sleepMs(400);  // stalled by now, as a rule; a signal that comes first is taken the same way
  kill(probe.pid, SIGTERM);
  EXPECT_EQ(probe.children.awaitExit(probe.pid, 20000), 128 + SIGTERM);
  EXPECT_EQ(probe.dacsZero(), 1);
  std::string out = probe.output();
  EXPECT_NE(out.find("servo stalled"), std::string::npos) << out;
  EXPECT_NE(out.find("servo stopped by signal 15"), std::string::npos) << out;
}

TEST(RuntimeProcess, AStandardOutputNobodyReadsNeverSlowsTheTicks) {
  Probe probe("chatty");
  const std::string fifo = probe.dir() + "/stdout.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // opened, never read
  if (reader < 0) {
    ADD_FAILURE() << "cannot open the pipe for reading";
    return;
  }
  if (probe.start(fifo) != 1) {
    close(reader);
    ADD_FAILURE() << "the probe did not start";
    return;
  }
  // Two texts a tick fill the pipe within a second; the ticks go on at the
  // servo rate (the probe runs on simulated time paced to the wall clock).
  // Seen over twelve quarter seconds, the best of which holds the rate: a
  // blocked output would slow every one, a busy host only some.
  sleepMs(1000);
  double best = 0, slowest = 1e9;
  for (int window = 0; window < 12; window++) {
    const TickMark a = probe.mark();
    sleepMs(250);
    const TickMark b = probe.mark();
    const double rate = b.ns > a.ns ? (b.ticks - a.ticks) / ((b.ns - a.ns) * 1e-9) : 0.0;
    if (rate > best) best = rate;
    if (rate < slowest) slowest = rate;
  }
  EXPECT_TRUE(probe.children.alive(probe.pid));
  EXPECT_GT(best, 800.0) << "ticks per second with a blocked standard output";
  printf("%.0f to %.0f ticks per second (quarter seconds over 3 s) with standard output blocked\n", slowest,
         best);
  kill(probe.pid, SIGTERM);
  EXPECT_EQ(probe.children.awaitExit(probe.pid, 20000), 128 + SIGTERM);
  EXPECT_EQ(probe.dacsZero(), 1);
  close(reader);
}

}  // namespace

namespace {

// The number of poses the example has printed in out, one for each "where".
int poseLines(const std::string& out) {
  int n = 0;
  for (size_t at = out.find("holdAndMove: time "); at != std::string::npos;
       at = out.find("holdAndMove: time ", at + 1))
    n++;
  return n;
}

// Waits (at most ms) until the example's output file holds more than seen
// poses, the last one a whole line, and reads that one; false when none
// comes. A test that counts the poses before it sends "where" compares the
// reply to that "where", never an earlier one still last in the file.
bool awaitPoseAfter(const std::string& path, int seen, float q[3], int ms = 5000) {
  const long long deadline = monotonicMs() + ms;
  for (;;) {
    const std::string out = readFile(path);
    const size_t at = out.rfind("holdAndMove: time ");
    if (poseLines(out) > seen && out.find('\n', at) != std::string::npos) {
      float time;
      return sscanf(out.c_str() + at, "holdAndMove: time %f q %f %f %f", &time, &q[0], &q[1], &q[2]) == 4;
    }
    if (monotonicMs() > deadline) return false;
    sleepMs(10);
  }
}

// A control program started alone says at once what it waits for, one
// companion after the other, so that it does not look hung.
TEST(ExampleProcess, SaysWhichCompanionItWaitsForWhileItWaits) {
  ScratchDir dir;
  const std::string out = dir.path + "/hold.txt";
  Children children;
  pid_t pid = children.spawn(HOLD_PROGRAM, -1, out);
  ASSERT_GT(pid, 0);
  const std::string consoleText =
      "waiting for the console user on 127.0.0.1:" + std::to_string(testPorts().command()) + "\n";
  const std::string loggerText =
      "waiting for gather on 127.0.0.1:" + std::to_string(testPorts().gather()) + "\n";
  const char* console = consoleText.c_str();
  const char* logger = loggerText.c_str();
  EXPECT_NE(awaitText(out, console, 1000).find(console), std::string::npos) << readFile(out);
  sleepMs(200);
  EXPECT_EQ(readFile(out).find(logger), std::string::npos) << "the logger's turn comes after the console's";
  Peer user, gather;
  ASSERT_EQ(user.connect(testPorts().command()), 1);
  EXPECT_NE(awaitText(out, logger, 1000).find(logger), std::string::npos) << readFile(out);
  ASSERT_EQ(gather.connect(testPorts().gather()), 1);
  ASSERT_NE(awaitText(out, "running at", 10000).find("running at"), std::string::npos);
  user.sendLine("exit");
  EXPECT_EQ(children.awaitExit(pid, 10000), 0);
}

// A file-size limit of 0 with standard output in a file: every line the
// program prints fails, and none of them ends it (SIGXFSZ used to, at the
// runtime's first line). The program runs, and ends when asked.
TEST(ExampleProcess, AFileSizeLimitOfZeroNeverEndsTheProgramAtItsFirstLine) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP()
      << "the thread sanitizer's runtime writes a file of its own at start-up, which the limit refuses";
#endif
  ScratchDir dir;
  const std::string out = dir.path + "/hold.txt";
  Children children;
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit none = before;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  const std::string ring = "/ka-test-fsize-" + std::to_string(getpid());
  setenv("KA_TELEMETRY_NAME", ring.c_str(), 1);
  pid_t pid = children.spawn(HOLD_PROGRAM, -1, out);
  unsetenv("KA_TELEMETRY_NAME");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  ASSERT_GT(pid, 0);
  Peer user, gather;
  ASSERT_EQ(user.connect(testPorts().command()), 1) << "ended with " << children.awaitExit(pid, 100);
  ASSERT_EQ(gather.connect(testPorts().gather()), 1) << "ended with " << children.awaitExit(pid, 100);
  sleepMs(300);
  EXPECT_EQ(children.awaitExit(pid, 0), -1) << "the program ended on its own";
  user.sendLine("exit");
  EXPECT_EQ(children.awaitExit(pid, 10000), 0);
  EXPECT_EQ(readFile(out), "") << "nothing could be written";
  shm_unlink(ring.c_str());
}

// A lab's torque limits that the run cannot honour end the program before
// anything is powered or listened on: status 2, and the reason.
TEST(ExampleProcess, TorqueLimitsThatAreMalformedOrAboveFullScaleEndTheProgramBeforePowerOn) {
  const struct {
    const char* limits;
    const char* said;
  } cases[] = {
      {"100,100,50,10,10", "KA_TORQUE_LIMITS: \"100,100,50,10,10\" holds 5 of the six ceilings"},
      {"100,100,50,10,10,abc", "KA_TORQUE_LIMITS: joint 6: \"abc\" is not a decimal number"},
      {"100,400,50,10,10,10",
       "KA_TORQUE_LIMITS: joint 2: 400 N m is above the board's full scale, 190.4 N m"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string out = dir.path + "/hold.txt";
    Children children;
    setenv("KA_TORQUE_LIMITS", c.limits, 1);
    pid_t pid = children.spawn(HOLD_PROGRAM, -1, out);
    unsetenv("KA_TORQUE_LIMITS");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(children.awaitExit(pid, 10000), 2) << c.limits;
    const std::string said = readFile(out);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("nothing was powered"), std::string::npos) << said;
    EXPECT_EQ(said.find("waiting for the console"), std::string::npos) << said;
  }
}

// A base of the session's ports that the run cannot use ends the program
// before anything is powered or listened on, as torque limits do: status 2
// and the reason, and no port of the plan it refused nor of the default.
TEST(ExampleProcess, APortBaseThatIsMalformedOrOutOfRangeEndsTheProgramBeforePowerOn) {
  const struct {
    const char* base;
    const char* said;
  } cases[] = {
      {"51OO", "KA_PORT_BASE: \"51OO\" is not a port number (digits only)"},
      {"65300", "KA_PORT_BASE: 65300 puts the ports at 65300..65600, outside 1024..65535"},
      {"80", "KA_PORT_BASE: 80 puts the ports at 80..380, outside 1024..65535"},
  };
  const std::string ours = std::to_string(testPorts().base());
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string out = dir.path + "/hold.txt";
    Children children;
    setenv("KA_PORT_BASE", c.base, 1);
    pid_t pid = children.spawn(HOLD_PROGRAM, -1, out);
    setenv("KA_PORT_BASE", ours.c_str(), 1);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(children.awaitExit(pid, 10000), 2) << c.base;
    const std::string said = readFile(out);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("nothing was powered"), std::string::npos) << said;
    EXPECT_EQ(said.find("waiting for the console"), std::string::npos) << said;
  }
}

TEST(ExampleProcess, RefusesATargetThatIsNotANumberOrPastAJointLimitAndKeepsHolding) {
  ScratchDir dir;
  const std::string out = dir.path + "/hold.txt";
  Children children;
  pid_t pid = children.spawn(HOLD_PROGRAM, -1, out);
  ASSERT_GT(pid, 0);
  Peer user, gather;
  ASSERT_EQ(user.connect(testPorts().command()), 1);
  ASSERT_EQ(gather.connect(testPorts().gather()), 1);
  ASSERT_NE(awaitText(out, "running at", 10000).find("running at"), std::string::npos);
  sleepMs(500);
  user.sendLine("where");
  float before[3];
  ASSERT_TRUE(awaitPoseAfter(out, 0, before)) << readFile(out);
  const struct {
    const char* line;
    const char* refusal;
  } cases[] = {
      {"move 1e39 0 0", "refused: joint 2: not a finite number; holding"},
      {"move nan 0 0", "refused: joint 2: not a finite number; holding"},
      {"move 0 -inf 0", "refused: joint 3: not a finite number; holding"},
      {"move 0.9 -1.5 0", "refused: joint 2: 0.9000 rad is outside its range"},
      {"move 0 -1.5 1.8", "refused: joint 5: 1.8000 rad is outside its range"},
      {"move 0 2.5 0", "refused: joint 3: 2.5000 rad is outside its range"},
      // Words after a command, or too few, refuse it whole.
      {"move 0.1 -1.5 0 0.3", "refused: \"move\" takes three angles"},
      {"move 0.1 -1.5", "refused: \"move\" takes three angles"},
      {"move 0.1 -1.5 0x", "refused: \"move\" takes three angles"},
      {"record 1 a.mat b.mat", "refused: \"record\" takes SECONDS"},
      {"log 1", "refused: \"log\" takes SECONDS"},
      {"where now", "refused: commands are"},
      {"moveto 0 0 0", "refused: commands are"},
  };
  for (const auto& c : cases) {
    user.sendLine(c.line);
    EXPECT_NE(awaitText(out, c.refusal, 5000).find(c.refusal), std::string::npos) << c.line << "\n"
                                                                                  << readFile(out);
  }
  sleepMs(1000);  // a move, had one started, would be under way
  const int posesBefore = poseLines(readFile(out));
  user.sendLine("where");
  float after[3];
  ASSERT_TRUE(awaitPoseAfter(out, posesBefore, after)) << "no reply to the second where\n" << readFile(out);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(after[i], before[i], 0.01) << "joint " << i + 1 << " moved";
  EXPECT_EQ(readFile(out).find("moving to"), std::string::npos);
  EXPECT_TRUE(children.alive(pid));
  user.sendLine("exit");
  EXPECT_EQ(children.awaitExit(pid, 10000), 0);
}

// A ring's name, taken away whatever happens: a program that dies of a
// fault leaves its ring under its name.
struct RingName {
  explicit RingName(const std::string& n) : name(n) {}
  ~RingName() { shm_unlink(name.c_str()); }
  std::string name;
};

// A fault or an abort that ends the program in the middle of a move ends its
// ring as any other end does: the final sample has zero torque and the power
// off, the ring says ENDED and why, though the program dies of the signal.
TEST(ExampleProcess, AFatalSignalDuringAMoveEndsTheRingWithTheArmSafeAndTheSignal) {
  // The program inherits this: the signals it is made to die of need no
  // core files.
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(strsignal(signo));
    const RingName ring("/ka-hold-fatal-" + std::to_string(getpid()) + "-" + std::to_string(signo));
    ScratchDir dir;
    const std::string out = dir.path + "/hold.txt";
    Children children;
    setenv("KA_TELEMETRY_NAME", ring.name.c_str(), 1);
    const pid_t pid = children.spawn(HOLD_PROGRAM, -1, out);
    unsetenv("KA_TELEMETRY_NAME");
    ASSERT_GT(pid, 0);
    Peer user, gather;
    ASSERT_EQ(user.connect(testPorts().command()), 1);
    ASSERT_EQ(gather.connect(testPorts().gather()), 1);
    ASSERT_NE(awaitText(out, "running at", 10000).find("running at"), std::string::npos) << readFile(out);
    KaTelemetryReader telemetry;
    TelemetryHeaderView header;
    ASSERT_EQ(telemetry.open(ring.name.c_str()), 1) << telemetry.refusal();
    ASSERT_EQ(header.map(ring.name), 1);
    user.sendLine("move 0.3 -1.2 0.2");
    ASSERT_NE(awaitText(out, "moving to", 5000).find("moving to"), std::string::npos) << readFile(out);
    // Under way: powered, a torque on the moving joints.
    KaTelemetrySample s;
    bool driven = false;
    for (int waited = 0; !driven && waited < 5000; waited += 10) {
      driven = telemetry.latest(s) == 1 && (s.status & KA_TELEMETRY_POWER) && s.tau[1] != 0.0f;
      if (!driven) sleepMs(10);
    }
    ASSERT_TRUE(driven) << "no torque published during the move";

    kill(pid, signo);
    const int status = children.awaitExit(pid, 20000);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer's own handler, put back for the signal's course, may
    // end the program with its report instead.
    EXPECT_NE(status, -1) << "still running";
    EXPECT_NE(status, 0);
#else
    EXPECT_EQ(status, 128 + signo) << readFile(out);
#endif
    EXPECT_EQ(telemetry.state(), KA_TELEMETRY_ENDED);
    KaTelemetrySample last;
    ASSERT_EQ(telemetry.latest(last), 1);
    EXPECT_GT(last.tick, s.tick);
    expectArmLeftSafe(last);
    EXPECT_EQ(header.stopReason(), "signal " + std::to_string(signo));
  }
}

}  // namespace
