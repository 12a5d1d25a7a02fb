// The cost of the telemetry ring on the servo tick.
//
//   BM_ArmTick                        the reference: a tick's arm reads and
//                                     write on the ServoToGo arm interface
//                                     over the simulated board and arm (read
//                                     the joints, estimate the velocities,
//                                     write six torques)
//   BM_ArmTickWithTelemetry/readers:0 the same tick, publishing it into the
//                                     ring
//   BM_ArmTickWithTelemetry/readers:2 the same, with a sampler and a live
//                                     view reading the ring as armrecord and
//                                     armview do
//   BM_Publish/readers:0              publishing alone
//   BM_Publish/readers:2              publishing with the sampler and the
//                                     live view attached
//   BM_Publish/spinning:2             publishing with two readers that copy
//                                     the newest sample in a tight loop: what
//                                     a reader that polls the writer's cache
//                                     lines costs the tick (readers must not)
//
// The sampler looks at the ring's head every 5 ms and reads in one batch the
// ticks published since; the live view looks every 10 ms and reads the
// newest sample and every 16th tick. The ticks here are published far faster
// than a servo loop's, so each reader reads per look no more ticks than a
// 4000 ticks/s loop would have published meanwhile (20 and 40): the cache
// traffic they cause per look is a real reader's.
//
// The per-tick cost of telemetry is BM_ArmTickWithTelemetry - BM_ArmTick; the
// runtime's tick on top of the arm interface is measured by runtime_bench.

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <time.h>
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

const int kNominalRate = 4000;

// The readers of a run, as armrecord and armview read (or, spinning, as no
// reader may).
class Readers {
public:
  Readers(const std::string& name, int polite, int spinning) {
    for (int i = 0; i < polite; i++) threads_.emplace_back([this, name, i] { look(name, i == 0 ? 5 : 10); });
    for (int i = 0; i < spinning; i++) threads_.emplace_back([this, name] { spin(name); });
  }
  ~Readers() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

private:
  // Sleeps between looks; each look reads the ticks since the last one (the
  // sampler, every tick) or every 16th of them and the newest (the view).
  void look(const std::string& name, int everyMs) {
    KaTelemetryReader r;
    if (!r.open(name.c_str())) return;
    const uint64_t perLook = static_cast<uint64_t>(kNominalRate) * everyMs / 1000;
    const uint64_t step = everyMs == 5 ? 1 : 16;
    uint64_t next = 0;
    KaTelemetrySample s;
    while (!stop_.load(std::memory_order_relaxed)) {
      const uint64_t head = r.head();
      if (head > next + perLook) next = head - perLook;
      for (uint64_t n = next; n < head; n += step) r.read(n, s);
      if (step > 1) r.latest(s);
      next = head;
      const struct timespec pause = {0, everyMs * 1000000L};
      nanosleep(&pause, nullptr);
    }
  }
  void spin(const std::string& name) {
    KaTelemetryReader r;
    if (!r.open(name.c_str())) return;
    KaTelemetrySample s;
    while (!stop_.load(std::memory_order_relaxed)) r.latest(s);
  }

  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_ArmTickWithTelemetry(benchmark::State& state) {
  const std::string name = ringName();
  KaTelemetryWriter w;
  if (!w.open(name.c_str(), kNominalRate)) {
    state.SkipWithError("no ring");
    return;
  }
  Readers readers(name, static_cast<int>(state.range(0)), 0);
  benchArmTick(state, &w);
}
BENCHMARK(BM_ArmTickWithTelemetry)->Arg(0)->ArgName("readers");
BENCHMARK(BM_ArmTickWithTelemetry)->Arg(2)->ArgName("readers")->UseRealTime();

void publish(benchmark::State& state, int polite, int spinning) {
  const std::string name = ringName();
  KaTelemetryWriter w;
  if (!w.open(name.c_str(), kNominalRate)) {
    state.SkipWithError("no ring");
    return;
  }
  Readers readers(name, polite, spinning);
  float q[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  float dq[6] = {1, 2, 3, 4, 5, 6};
  for (auto _ : state) {
    w.setTorque(dq);
    w.publish(q, dq, KA_TELEMETRY_POWER);
    q[0] += 1e-6f;
  }
}

void BM_Publish(benchmark::State& state) { publish(state, static_cast<int>(state.range(0)), 0); }
BENCHMARK(BM_Publish)->Arg(0)->ArgName("readers");
BENCHMARK(BM_Publish)->Arg(2)->ArgName("readers")->UseRealTime();

void BM_PublishSpinning(benchmark::State& state) { publish(state, 0, static_cast<int>(state.range(0))); }
BENCHMARK(BM_PublishSpinning)->Arg(2)->ArgName("spinning")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
