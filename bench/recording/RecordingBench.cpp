// Recordings, measured (run by hand, with no other session of the framework
// on this host: it uses the system's ports):
//
//   BM_TicksReachingTheFile/rate/busy
//       a 10-second recording of the servo runtime on the simulated arm
//       (simulated time paced to the wall clock) with the real gather
//       process: "share" is the fraction of the recording's ticks whose
//       sample is in the MAT-file, one row per tick in order; "wall_s" how
//       long the recording took. busy:1 runs it with every CPU loaded by
//       stress-ng (one CPU worker per processor, ordinary priority; the
//       runtime's stall limit is raised to 1 s for these runs).
//   BM_SaveWorstCase/reserved
//       KaMatlab::save of 7-float rows for three blocks' worth of rows, on
//       a real-time priority when allowed: the slowest single save of a
//       recording (median and largest over the recordings), the mean, and
//       the page faults the saves of one recording take, without and with
//       the blocks reserved before the first row. Compare the two rows of
//       the same run.
//
// GATHER_PROGRAM is the path of the gather program.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../BenchConsoleSide.h"
#include "runtime/arm3.h"
#include "sim/KaSimRig.h"
#include "support/Peer.h"
#include "support/Processes.h"
#include "utility/KaMatlab.h"

extern char** environ;

namespace {

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Starts a program at ordinary priority (not the real-time priority this
// program's thread keeps after a run of the runtime), its output into out.
pid_t spawn(const std::vector<std::string>& args, const std::string& out) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSCHEDULER | POSIX_SPAWN_SETSCHEDPARAM);
  posix_spawnattr_setschedpolicy(&attr, SCHED_OTHER);
  struct sched_param ordinary = {0};
  posix_spawnattr_setschedparam(&attr, &ordinary);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// The time column of matrix "A" of a level 4 MAT-file of single floats
// (column after column, so the first `rows` elements).
std::vector<float> timeColumn(const std::string& file) {
  std::vector<float> t;
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return t;
  int head[5] = {0};
  if (fread(head, 4, 5, f) == 5 && head[1] > 0 && head[4] > 0 && head[4] < 64 &&
      fseek(f, head[4], SEEK_CUR) == 0) {
    t.resize(head[1]);
    if (fread(t.data(), 4, head[1], f) != static_cast<size_t>(head[1])) t.clear();
  }
  fclose(f);
  return t;
}

void BM_TicksReachingTheFile(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const bool busy = state.range(1) != 0;
  const int seconds = 10;
  const int rows = rate * seconds;
  kaSimRig().time().setPaced(true);
  // Under a full load this host delays even a real-time thread by more than
  // the runtime's default 10 ms stall limit now and then, and the runtime
  // would stop: what is measured here is the path of the samples, so the
  // limit is one second.
  setenv("KA_SERVO_WATCHDOG_MS", "1000", 1);
  ScratchDir dir;
  const std::string mat = dir.path + "/share.mat";
  for (auto _ : state) {
    pid_t load = -1;
    if (busy) {
      load = spawn({"stress-ng", "--cpu", "0", "--timeout", "120s", "--quiet"}, dir.path + "/stress.log");
      if (load < 0) {
        state.SkipWithError("stress-ng is missing (scripts/setup-deps.sh installs it)");
        break;
      }
      sleep(1);
    }
    pid_t gather = spawn({GATHER_PROGRAM}, dir.path + "/gather.log");
    Peer user, console;
    benchStartAsConsole(rate, user, console);

    const double w0 = now();
    GatherStart(seconds, mat.c_str());
    float q[3], dq[3];
    const float t[3] = {0, 0, 0};
    for (long k = 0; k < 100L * rate; k++) {  // at most 100 s
      GetPos(q);
      GetVel(dq);
      SetTorque(t);
      SetGatherMessage(GetTime(), q, dq);
      WaitNextTick();
      if (k % 100 == 0 && readFile(dir.path + "/gather.log").find("saved") != std::string::npos) break;
    }
    const double w1 = now();
    console.action(KA_ACTION_EXIT);
    ShutDown();
    waitpid(gather, nullptr, 0);
    if (load > 0) {
      kill(load, SIGTERM);
      waitpid(load, nullptr, 0);
    }

    std::vector<float> stamps = timeColumn(mat);
    long inOrder = stamps.empty() ? 0 : 1;
    for (size_t i = 1; i < stamps.size(); i++)
      inOrder += std::fabs((stamps[i] - stamps[i - 1]) * rate - 1.0) < 1e-2;
    state.counters["share"] = static_cast<double>(inOrder) / rows;
    state.counters["rows"] = static_cast<double>(stamps.size());
    state.counters["wall_s"] = w1 - w0;
  }
}
BENCHMARK(BM_TicksReachingTheFile)
    ->ArgNames({"rate", "busy"})
    ->Args({1000, 0})
    ->Args({4000, 0})
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_SaveWorstCase(benchmark::State& state) {
  const bool reserved = state.range(0) != 0;
  const int rows = 3 * (KaMatlab::kBlockBytes / 28);
  ScratchDir dir;
  const std::string file = dir.path + "/save.mat";
  const float row[7] = {1, 2, 3, 4, 5, 6, 7};
  // On a real-time priority, as a servo thread runs, so that the figures
  // show the writer and not other programs of a busy host.
  struct sched_param fifo = {20};
  struct sched_param before;
  int policy = sched_getscheduler(0);
  sched_getparam(0, &before);
  const bool realtime = sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
  std::vector<double> worsts;
  double total = 0;
  long saves = 0, faults = 0;
  for (auto _ : state) {
    KaMatlab m;
    m.start(file.c_str(), "A", KaMatlab::KA_MATLAB_FLOAT);
    if (reserved) m.reserve(rows, 7);
    struct rusage r0, r1;
    getrusage(RUSAGE_THREAD, &r0);
    double worst = 0;
    for (int i = 0; i < rows; i++) {
      const double t0 = now();
      m.save(row, 7);
      const double dt = now() - t0;
      total += dt;
      if (dt > worst) worst = dt;
    }
    getrusage(RUSAGE_THREAD, &r1);
    faults += r1.ru_minflt - r0.ru_minflt + r1.ru_majflt - r0.ru_majflt;
    worsts.push_back(worst);
    saves += rows;
    state.PauseTiming();
    m.end();
    state.ResumeTiming();
  }
  if (realtime) sched_setscheduler(0, policy, &before);
  std::sort(worsts.begin(), worsts.end());
  state.counters["worst_us_median"] = worsts.empty() ? 0 : worsts[worsts.size() / 2] * 1e6;
  state.counters["worst_us_max"] = worsts.empty() ? 0 : worsts.back() * 1e6;
  state.counters["mean_ns"] = saves ? total / saves * 1e9 : 0;
  state.counters["faults_per_recording"] = worsts.empty() ? 0 : static_cast<double>(faults) / worsts.size();
  state.counters["realtime"] = realtime;
}
BENCHMARK(BM_SaveWorstCase)
    ->ArgName("reserved")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
