// The servo runtime on the simulated arm, measured on the system's ports
// (run it with no other session of the framework on this host):
//
//   BM_ArmInterface         the reference for BM_Tick: the same arm reads
//                           and write made on the arm interface directly
//   BM_Tick/...             one tick of a control loop without the wait:
//                           GetPos, GetVel, SetTorque, SetGatherMessage and
//                           the gather service of WaitNextTick, idle or with
//                           a logger in this process asking for every sample
//                           (the arm access of the stall watchdog and the
//                           check for torques that are not numbers included;
//                           compare with the same benchmark built from an
//                           earlier commit, run beside it)
//   BM_RecordingShare/RATE  a 10-second recording at RATE ticks per second
//                           with the real gather process, the loop on
//                           simulated time paced to the wall clock: the
//                           share of the recording's ticks whose sample
//                           reached the MAT-file ("share"), and how long the
//                           recording took on the wall clock ("wall_s")
//
// GATHER_PROGRAM is the path of the gather program.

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
#include "../BenchConsoleSide.h"
#include "Companions.h"
#include "KaGatherQueue.h"
#include "arm3Internal.h"
#include "runtime/arm3.h"
#include "sim/KaSimRig.h"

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
    // The logger: asks for the next sample as soon as one has come.
    logger = std::thread([&] {
      peers.gather.out->flush(KA_MSG_GATHER_SAMPLE);
      while (!stop) {
        if (peers.gather.next(10) >= 0) peers.gather.out->flush(KA_MSG_GATHER_SAMPLE);
      }
    });
  }
  float q[3], dq[3];
  const float t[3] = {1, 2, 3};
  long offered = 0;
  for (auto _ : state) {
    GetPos(q);
    GetVel(dq);
    SetTorque(t);
    offered += SetGatherMessage(0.001f * offered, q, dq);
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
