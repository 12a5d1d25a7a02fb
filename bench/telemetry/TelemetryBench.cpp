// The cost of the telemetry ring on the servo tick.
//
//   BM_ArmTick                  the reference: a tick's arm reads and write on
//                               the ServoToGo arm interface over the simulated
//                               board and arm (read the joints, estimate the
//                               velocities, write six torques)
//   BM_ArmTickWithTelemetry     the same tick, publishing it into the ring
//   BM_Publish                  publishing alone
//   BM_Publish/readers:N        publishing while N reader threads copy the
//                               newest sample as fast as they can (the
//                               writer's stores then meet their cache misses)
//
// The per-tick cost of telemetry is BM_ArmTickWithTelemetry - BM_ArmTick; the
// runtime's tick on top of the arm interface is measured by runtime_bench.

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../BenchArmTick.h"
#include "runtime/KaTelemetryReader.h"
#include "runtime/KaTelemetryWriter.h"

namespace {

std::string ringName() { return "/ka-bench-ring-" + std::to_string(getpid()); }

void BM_ArmTick(benchmark::State& state) { benchArmTick(state, nullptr); }
BENCHMARK(BM_ArmTick);

void BM_ArmTickWithTelemetry(benchmark::State& state) {
  const std::string name = ringName();
  KaTelemetryWriter w;
  if (!w.open(name.c_str(), 1000)) {
    state.SkipWithError("no ring");
    return;
  }
  benchArmTick(state, &w);
}
BENCHMARK(BM_ArmTickWithTelemetry);

void BM_Publish(benchmark::State& state) {
  const std::string name = ringName();
  KaTelemetryWriter w;
  if (!w.open(name.c_str(), 1000)) {
    state.SkipWithError("no ring");
    return;
  }
  const int readers = static_cast<int>(state.range(0));
  std::atomic<bool> stop(false);
  std::vector<std::thread> threads;
  for (int i = 0; i < readers; i++)
    threads.emplace_back([&] {
      KaTelemetryReader r;
      if (!r.open(name.c_str())) return;
      KaTelemetrySample s;
      while (!stop.load(std::memory_order_relaxed)) r.latest(s);
    });
  float q[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  float dq[6] = {1, 2, 3, 4, 5, 6};
  for (auto _ : state) {
    w.setTorque(dq);
    w.publish(q, dq, KA_TELEMETRY_POWER);
    q[0] += 1e-6f;
  }
  stop = true;
  for (auto& t : threads) t.join();
}
BENCHMARK(BM_Publish)->Arg(0)->ArgName("readers");
BENCHMARK(BM_Publish)->Arg(2)->ArgName("readers")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
