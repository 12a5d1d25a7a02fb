// armrecord, measured (run by hand):
//
//   BM_RecordLong/seconds:S/rate:R
//       armrecord (the real program, a process of its own) records S seconds
//       of a ring published at R ticks per second on the wall clock by a
//       thread of this program. Counters: "ticks" in the file, "missing"
//       (gaps), the sampler's resident memory at the first and at the last
//       of its progress checks and the largest seen ("rss_first_MB",
//       "rss_last_MB", "rss_max_MB", sampled every 10 s from /proc), its
//       peak as the kernel counted it ("maxrss_MB"), the file's size
//       ("file_MB") and how long the save took after the last tick
//       ("save_s"). seconds:3600 rate:1000 is the hour at 1000 ticks per
//       second (3.6 M ticks): run it alone with
//         telemetry_record_bench --benchmark_filter=BM_RecordLong/seconds:3600
//       and compare its memory figures with the 60-second row's: flat memory
//       is the same figures for both.
//   BM_RecordBusy/seconds:30
//       armrecord --seconds 30 beside the servo runtime on the simulated arm
//       at 4000 ticks per second, simulated time paced to the wall clock,
//       every CPU loaded by stress-ng: "ticks" (120000 when whole),
//       "missing", the exit status. Uses the system's ports.
//
// ARMRECORD_PROGRAM is the path of armrecord.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "network/KaProtocol.h"
#include "runtime/KaTelemetryWriter.h"
#include "runtime/arm3.h"
#include "sim/KaSimRig.h"
#include "support/Peer.h"
#include "support/Processes.h"

namespace {

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Resident memory of a process in MB, from /proc (0 when gone).
double residentMb(pid_t pid) {
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmRSS:");
  if (at == std::string::npos) return 0;
  return atol(status.c_str() + at + 6) / 1024.0;
}

// Ticks and missing ticks from armrecord's last lines.
void tickCounts(const std::string& log, double* ticks, double* missing) {
  *ticks = *missing = 0;
  size_t at = log.rfind(" ticks (");
  if (at != std::string::npos) {
    size_t start = log.rfind("armrecord: ", at);
    if (start != std::string::npos) *ticks = atof(log.c_str() + start + 11);
  }
  at = log.find("partial recording: ");
  if (at != std::string::npos) *ticks = atof(log.c_str() + at + 19);
  at = log.rfind(" ticks missing in ");
  if (at != std::string::npos) {
    size_t start = log.rfind("armrecord: ", at);
    if (start != std::string::npos) *missing = atof(log.c_str() + start + 11);
  }
}

void BM_RecordLong(benchmark::State& state) {
  const long seconds = state.range(0);
  const int rate = static_cast<int>(state.range(1));
  ScratchDir dir;
  const std::string ring = "/ka-bench-record-" + std::to_string(getpid());
  const std::string mat = dir.path + "/long.mat";
  for (auto _ : state) {
    std::atomic<bool> stop(false);
    KaTelemetryWriter w;
    if (!w.open(ring.c_str(), rate)) {
      state.SkipWithError("no ring");
      break;
    }
    w.nameUser("qd2,qd3,qd5");
    pid_t rec = spawnCommand({ARMRECORD_PROGRAM, "--ring", ring, "--seconds", std::to_string(seconds), mat},
                             dir.path + "/rec.log");
    std::thread writer([&] {
      struct timespec next;
      clock_gettime(CLOCK_MONOTONIC, &next);
      const long period = 1000000000L / rate;
      for (long n = 0; !stop; n++) {
        float q[6], dq[6];
        for (int i = 0; i < 6; i++) q[i] = dq[i] = static_cast<float>(n % 1000) * 1e-3f + i;
        const float user[3] = {q[0], q[1], q[2]};
        w.setUser(user, 3);
        w.setTorque(dq);
        w.publish(q, dq, KA_TELEMETRY_POWER);
        next.tv_nsec += period;
        if (next.tv_nsec >= 1000000000L) next.tv_sec++, next.tv_nsec -= 1000000000L;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      }
    });
    double first = 0, last = 0, most = 0;
    double lastTickAt = 0;
    const double t0 = now();
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof(usage));
    for (;;) {
      if (wait4(rec, &status, WNOHANG, &usage) == rec) break;
      const double mb = residentMb(rec);
      if (mb > 0 && now() - t0 > 5) {  // from the first check after it has started recording
        if (first == 0) first = mb;
        if (now() - t0 < seconds + 1) last = mb;
        if (mb > most) most = mb;
      }
      if (lastTickAt == 0 && now() - t0 > seconds) lastTickAt = now();
      sleepMs(now() - t0 < seconds ? 10000 : 100);
    }
    const double end = now();
    stop = true;
    writer.join();
    w.close();
    double ticks, missing;
    const std::string log = readFile(dir.path + "/rec.log");
    tickCounts(log, &ticks, &missing);
    struct stat st;
    state.counters["ticks"] = ticks;
    state.counters["missing"] = missing;
    state.counters["exit"] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    state.counters["rss_first_MB"] = first;
    state.counters["rss_last_MB"] = last;
    state.counters["rss_max_MB"] = most;
    state.counters["maxrss_MB"] = usage.ru_maxrss / 1024.0;
    state.counters["file_MB"] = stat(mat.c_str(), &st) == 0 ? st.st_size / 1e6 : 0;
    state.counters["save_s"] = lastTickAt > 0 ? end - lastTickAt : 0;
    unlink(mat.c_str());
  }
  shm_unlink(ring.c_str());
}
BENCHMARK(BM_RecordLong)
    ->ArgNames({"seconds", "rate"})
    ->Args({60, 1000})
    ->Args({60, 4000})
    ->Args({3600, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_RecordBusy(benchmark::State& state) {
  const long seconds = state.range(0);
  const int rate = 4000;
  ScratchDir dir;
  const std::string ring = "/ka-bench-record-busy-" + std::to_string(getpid());
  const std::string mat = dir.path + "/busy.mat";
  setenv("KA_TELEMETRY_NAME", ring.c_str(), 1);
  setenv("KA_SERVO_WATCHDOG_MS", "1000", 1);
  kaSimRig().time().setPaced(true);
  for (auto _ : state) {
    pid_t load =
        spawnCommand({"stress-ng", "--cpu", "0", "--timeout", std::to_string(seconds + 60) + "s", "--quiet"},
                     dir.path + "/stress.log");
    sleepMs(1000);
    int status = 0;
    if (waitpid(load, &status, WNOHANG) == load) {
      state.SkipWithError("stress-ng is missing (scripts/setup-deps.sh installs it)");
      break;
    }
    pid_t rec =
        spawnCommand({ARMRECORD_PROGRAM, "--seconds", std::to_string(seconds), mat}, dir.path + "/rec.log");
    // The console's and the logger's ends, played from a thread.
    Peer user, gather;
    std::thread companions([&] {
      user.connect(KA_PORT_COMMAND);
      gather.connect(KA_PORT_GATHER);
    });
    InitManipulator(rate);
    companions.join();
    int recorded = -1;
    const float t[3] = {0, 0, 0};
    for (long k = 0; k < (seconds + 60) * rate && recorded < 0; k++) {
      SetTorque(t);
      WaitNextTick();
      if (k % 400 == 0 && waitpid(rec, &status, WNOHANG) == rec)
        recorded = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ShutDown();
    kill(load, SIGTERM);
    waitpid(load, nullptr, 0);
    double ticks, missing;
    tickCounts(readFile(dir.path + "/rec.log"), &ticks, &missing);
    state.counters["ticks"] = ticks;
    state.counters["missing"] = missing;
    state.counters["exit"] = recorded;
  }
  unsetenv("KA_TELEMETRY_NAME");
  shm_unlink(ring.c_str());
}
BENCHMARK(BM_RecordBusy)->ArgName("seconds")->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
