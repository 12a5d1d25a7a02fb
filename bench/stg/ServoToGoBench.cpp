// Cost of one servo tick's worth of board traffic through the simulated bus:
// one latch and read of all eight counters, then six DAC writes.
#include <benchmark/benchmark.h>

#include "driver/ServoToGo.h"
#include "platform/KaPortIO.h"
#include "sim/KaSimBus.h"
#include "sim/KaSimSTGBoard.h"

namespace {

void runTick(benchmark::State& state, int model) {
  KaSimBus bus;
  KaSimSTGBoard board(bus, model, 0x2A0);
  kaSetPortBus(&bus);
  {
    ServoToGo stg;
    stg.Init(3, 0x2A0);
    stg.DioDirection(0x0C);
    STG_LONGBYTE enc[8];
    int32_t count = 0;
    for (auto _ : state) {
      board.addCount(0, 17);
      stg.EncoderLatch();
      stg.EncReadAll(enc);
      for (unsigned short axis = 0; axis < 6; axis++) stg.RawDAC(axis, count + axis);
      count = (count + 1) & 0x7FF;
      benchmark::DoNotOptimize(enc);
    }
    // 4 latch + 4 pointer writes, 12 word reads, 6 DAC writes.
    state.counters["accesses"] = 26;
  }
  kaSetPortBus(nullptr);
}

void BM_LatchReadAllSixDacs_Model1(benchmark::State& state) { runTick(state, 1); }
void BM_LatchReadAllSixDacs_Model2(benchmark::State& state) { runTick(state, 2); }

// Reference: the same 26 accesses straight to the bus, without the driver.
void BM_TwentySixBusAccesses(benchmark::State& state) {
  KaSimBus bus;
  KaSimSTGBoard board(bus, 1, 0x2A0);
  kaSetPortBus(&bus);
  for (auto _ : state) {
    for (int i = 0; i < 8; i++) kaOut16(0x2A2 + 4 * (i & 3), 0x0303);
    unsigned sum = 0;
    for (int i = 0; i < 12; i++) sum += kaIn16(0x2A0 + 4 * (i & 3));
    for (int i = 0; i < 6; i++) kaOut16(0x2B0 + 2 * i, 0x1000);
    benchmark::DoNotOptimize(sum);
  }
  kaSetPortBus(nullptr);
}

BENCHMARK(BM_LatchReadAllSixDacs_Model1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LatchReadAllSixDacs_Model2)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TwentySixBusAccesses)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
