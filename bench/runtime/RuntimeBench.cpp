// The servo runtime on the simulated arm, measured on the system's ports
// (run it with no other session of the framework on this host):
//
//   BM_ArmInterface         the reference for BM_Tick: the same arm reads
//                           and write made on the arm interface directly
//   BM_Tick/...             one tick of a control loop without the wait:
//                           GetPos, GetVel, SetTorque, SetGatherMessage,
//                           RecvUserMessage and the gather service of
//                           WaitNextTick, idle or with a logger in this
//                           process asking for every sample, 64 ahead as
//                           gather does (the arm access of the stall
//                           watchdog and the check for torques that are not
//                           numbers included; compare with the same
//                           benchmark built from an earlier commit, run
//                           beside it)
//   BM_ExampleRealTimeFactor
//                           the example holdAndMove_sim unpaced at 1000
//                           ticks/s, holding the arm with a console and a
//                           logger connected and idle, beside the bare
//                           control loop on the same simulated arm
//                           (../BenchBareLoop.h, as simarm_bench runs it):
//                           both real-time factors (simulated seconds per
//                           wall-clock second; the bare loop's measured
//                           before and after the example's and averaged)
//                           and "ratio", the example's over the bare loop's
//   BM_RecordingShare/RATE  a 10-second recording at RATE ticks per second
//                           with the real gather process, the loop on
//                           simulated time paced to the wall clock: the
//                           share of the recording's ticks whose sample
//                           reached the MAT-file ("share"), and how long the
//                           recording took on the wall clock ("wall_s")
//
// GATHER_PROGRAM is the path of the gather program, EXAMPLE_PROGRAM that of
// holdAndMove_sim (KA_BENCH_EXAMPLE_PROGRAM in the environment names another
// build of it, to compare with an earlier commit in the same run).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../BenchArmTick.h"
#include "../BenchBareLoop.h"
#include "../BenchConsoleSide.h"
#include "Companions.h"
#include "KaGatherQueue.h"
#include "arm3Internal.h"
#include "runtime/arm3.h"
#include "platform/KaRealtime.h"
#include "sim/KaSimRig.h"
#include "support/Processes.h"

extern char** environ;

namespace {

void startRuntime(Companions& peers, int rate) {
  peers.start();
  InitManipulator(rate);
  peers.join();
}

void BM_ArmInterface(benchmark::State& state) { benchArmTick(state, nullptr); }
BENCHMARK(BM_ArmInterface);

void tick(benchmark::State& state, bool recording) {
  kaSimRig().time().setPaced(false);
  // The measured loop never waits for a tick: to the stall watchdog that is a
  // stuck program.
  setenv("KA_SERVO_WATCHDOG_MS", "3600000", 1);
  Companions peers;
  startRuntime(peers, 1000);
  std::atomic<bool> stop(false);
  std::thread logger;
  if (recording) {
    GatherStart(90, "bench.mat");
    peers.gather.next();
    // The logger: asks 64 samples ahead, as gather does, and for the next
    // as soon as one has come.
    logger = std::thread([&] {
      for (int r = 0; r < 64; r++) peers.gather.out->flush(KA_MSG_GATHER_SAMPLE);
      while (!stop) {
        if (peers.gather.next(10) >= 0) peers.gather.out->flush(KA_MSG_GATHER_SAMPLE);
      }
    });
  }
  float q[3], dq[3];
  const float t[3] = {1, 2, 3};
  char line[64];
  long offered = 0;
  for (auto _ : state) {
    GetPos(q);
    GetVel(dq);
    SetTorque(t);
    offered += SetGatherMessage(0.001f * offered, q, dq);
    RecvUserMessage(line, sizeof(line));
    HandleGatherMessage();
  }
  unsetenv("KA_SERVO_WATCHDOG_MS");
  stop = true;
  if (logger.joinable()) logger.join();
  ShutDown();
  benchmark::DoNotOptimize(offered);
}

void BM_Tick(benchmark::State& state) { tick(state, state.range(0) != 0); }
BENCHMARK(BM_Tick)->ArgName("recording")->Arg(0)->Arg(1);

long long wallNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The bare loop's real-time factor over about `seconds` of wall-clock time.
double bareLoopRealTimeFactor(int rate, double seconds) {
  KaSimRig& rig = kaSimRig();
  rig.time().setPaced(false);
  rig.arm().setPose(kBenchBareLoopPose);
  KaIPBoardSTG arm(rate, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  KaTimer timer(rate);
  timer.start();
  const long long start = wallNs();
  const long long until = start + static_cast<long long>(seconds * 1e9);
  long ticks = 0;
  long long now = start;
  while (now < until) {
    for (int k = 0; k < 1000; k++) benchBareLoopTick(arm, timer, rig.time());
    ticks += 1000;
    now = wallNs();
  }
  return static_cast<double>(ticks) / rate / ((now - start) * 1e-9);
}

// The simulated time of the example's answer to its n-th "where" (-1 when
// none comes within 10 s).
double whereTime(const std::string& out, int n) {
  for (const long long until = monotonicMs() + 10000; monotonicMs() < until; sleepMs(1)) {
    const std::string text = readFile(out);
    size_t at = 0;
    for (int k = 0; k < n; k++) {
      at = text.find("holdAndMove: time ", at);
      if (at == std::string::npos) break;
      at += 18;
      if (k == n - 1) return atof(text.c_str() + at);
    }
  }
  return -1;
}

// The example's real-time factor unpaced at 1000 ticks/s: the simulated
// time between two of its answers to "where" over the wall-clock time
// between the two lines, about `seconds` apart.
double exampleRealTimeFactor(const std::string& dir, double seconds, std::string* error) {
  const char* program = getenv("KA_BENCH_EXAMPLE_PROGRAM");
  if (!program || !*program) program = EXAMPLE_PROGRAM;
  const std::string out = dir + "/example.log";
  setenv("KA_SIM_UNPACED", "1", 1);
  setenv("KA_TELEMETRY_NAME", "/kapuma-bench-example", 1);
  Children children;
  const pid_t pid = children.spawn(program, -1, out);
  unsetenv("KA_SIM_UNPACED");
  unsetenv("KA_TELEMETRY_NAME");
  Peer user, gather;
  if (pid < 0 || !user.connect(KA_PORT_COMMAND) || !gather.connect(KA_PORT_GATHER) ||
      awaitText(out, "running at", 10000).find("running at") == std::string::npos) {
    *error = "the example did not start";
    return 0;
  }
  sleepMs(200);  // past the start
  const long long w0 = wallNs();
  user.sendLine("where");
  const double t0 = whereTime(out, 1);
  sleepMs(static_cast<int>(seconds * 1000));
  const long long w1 = wallNs();
  user.sendLine("where");
  const double t1 = whereTime(out, 2);
  user.sendLine("exit");
  children.awaitExit(pid, 5000);
  if (t0 < 0 || t1 < 0) {
    *error = "the example did not answer \"where\"";
    return 0;
  }
  return (t1 - t0) / ((w1 - w0) * 1e-9);
}

void BM_ExampleRealTimeFactor(benchmark::State& state) {
  // The example runs on a real-time policy when the host lets it: so does
  // the bare loop.
  kaRealtimeSetup();
  char dir[] = "/tmp/ka-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch directory");
    return;
  }
  for (auto _ : state) {
    const double before = bareLoopRealTimeFactor(1000, 1.0);
    std::string error;
    const double example = exampleRealTimeFactor(dir, 2.0, &error);
    const double after = bareLoopRealTimeFactor(1000, 1.0);
    if (!(example > 0.0)) {  // 0: it did not run, and error says why
      state.SkipWithError(error.c_str());
      break;
    }
    const double bare = 0.5 * (before + after);
    state.counters["example_rtf"] = example;
    state.counters["bare_rtf"] = bare;
    state.counters["ratio"] = example / bare;
  }
  if (system((std::string("rm -rf ") + dir).c_str()) != 0) perror("rm");
}
BENCHMARK(BM_ExampleRealTimeFactor)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond)->UseRealTime();

// Time stamps (column 0) of matrix "A" in a level 4 MAT-file of single
// floats written column after column; empty when the file is incomplete.
std::vector<float> timeStamps(const std::string& file, int rows) {
  std::vector<float> t;
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return t;
  int head[5] = {0};
  char name[2];
  if (fread(head, 4, 5, f) == 5 && head[1] == rows && head[4] == 2 && fread(name, 1, 2, f) == 2) {
    t.resize(rows);
    if (fread(t.data(), 4, rows, f) != static_cast<size_t>(rows)) t.clear();
  }
  fclose(f);
  return t;
}

long fileSize(const std::string& file) {
  struct stat s;
  return stat(file.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

void BM_RecordingShare(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int seconds = 10;
  const int rows = rate * seconds;
  kaSimRig().time().setPaced(true);
  char dir[] = "/tmp/ka-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const std::string mat = std::string(dir) + "/share.mat";
  const std::string gatherLog = std::string(dir) + "/gather.log";
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, gatherLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t gather = -1;
    char* argv[] = {const_cast<char*>(GATHER_PROGRAM), nullptr};
    posix_spawn(&gather, GATHER_PROGRAM, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);

    Peer user, console;
    benchStartAsConsole(rate, user, console);

    struct timespec w0, w1;
    clock_gettime(CLOCK_MONOTONIC, &w0);
    GatherStart(seconds, mat.c_str());
    float q[3], dq[3];
    const float t[3] = {0, 0, 0};
    // The whole file: header, name "A", one float per column and tick.
    const long expected = 20 + 2 + static_cast<long>(rows) * KaGatherQueue::kFloats * 4;
    for (long k = 0; k < 100L * rate; k++) {  // at most 100 s
      GetPos(q);
      GetVel(dq);
      SetTorque(t);
      SetGatherMessage(GetTime(), q, dq);
      WaitNextTick();
      if (k % 100 == 0 && fileSize(mat) == expected) break;
    }
    clock_gettime(CLOCK_MONOTONIC, &w1);
    int action = KA_ACTION_EXIT;
    console.out->writeInt(&action, 1);
    console.out->flush(KA_MSG_CONSOLE_ACTION);
    ShutDown();
    waitpid(gather, nullptr, 0);

    std::vector<float> stamps = timeStamps(mat, rows);
    if (stamps.empty()) {
      state.SkipWithError("the recording did not reach the file");
      break;
    }
    const double span = (stamps.back() - stamps.front()) * rate;  // ticks between first and last
    state.counters["share"] = rows / (span + 1.0);
    state.counters["wall_s"] = (w1.tv_sec - w0.tv_sec) + 1e-9 * (w1.tv_nsec - w0.tv_nsec);
  }
  if (system((std::string("rm -rf ") + dir).c_str()) != 0) perror("rm");
}
BENCHMARK(BM_RecordingShare)
    ->ArgName("rate")
    ->Arg(1000)
    ->Arg(4000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
