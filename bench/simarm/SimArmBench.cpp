// Cost of one servo tick against the simulated rig: the arm interface calls
// a control program makes each tick, and the simulated tick of the arm itself.
#include <benchmark/benchmark.h>

#include <memory>

#include "driver/KaIPBoardIntf.h"
#include "driver/KaIPBoardSTG.h"
#include "driver/KaIPBoardTRC.h"
#include "sim/KaSimRig.h"

namespace {

KaSimRigConfig unpaced(int wiring) {
  KaSimRigConfig c;
  c.wiring = wiring;
  c.paced = 0;
  return c;
}

KaIPBoardIntf* newInterface(int wiring) {
  if (wiring == KA_SIM_RIG_TRC)
    return new KaIPBoardTRC(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  return new KaIPBoardSTG(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
}

// jointPosition, jointVelocity, jointForce and a force-sensor read: the
// port accesses and arithmetic of one tick, without moving time.
void BM_ServoTickInterfaceCalls(benchmark::State& state) {
  const int wiring = (int)state.range(0);
  KaSimRig rig(unpaced(wiring));
  std::unique_ptr<KaIPBoardIntf> arm(newInterface(wiring));
  float q[6], dq[6], tau[6], f[6];
  for (auto _ : state) {
    arm->jointPosition(q);
    arm->jointVelocity(q, dq);
    for (int j = 0; j < 6; j++) tau[j] = -10.0f * dq[j];
    arm->jointForce(tau);
    arm->forceSensor(f);
    benchmark::DoNotOptimize(f);
  }
  state.SetLabel(wiring == KA_SIM_RIG_TRC ? "TRC" : "STG");
}
BENCHMARK(BM_ServoTickInterfaceCalls)->Arg(KA_SIM_RIG_STG)->Arg(KA_SIM_RIG_TRC);

// One millisecond of simulated time: amplifiers, two internal steps of the
// arm's dynamics, encoders and wrist sensors. The arm swings freely from
// q = 0 with its brakes released and no torque (restarted every 2000 ticks,
// before it comes to rest on a stop).
void BM_SimulatedTick(benchmark::State& state) {
  KaSimRigConfig c = unpaced(KA_SIM_RIG_STG);
  c.install = 0;
  KaSimRig rig(c);
  const float start[6] = {0, -1.0f, 1.0f, 0, 0.5f, 0};
  int n = 0;
  for (auto _ : state) {
    if (n++ % 2000 == 0) {
      state.PauseTiming();
      rig.arm().setPose(start);
      state.ResumeTiming();
    }
    rig.advance(0.001);
  }
}
BENCHMARK(BM_SimulatedTick);

// The same with the shoulder resting on its stop, which holds it through
// the arm's inertia.
void BM_SimulatedTickOnAStop(benchmark::State& state) {
  KaSimRigConfig c = unpaced(KA_SIM_RIG_STG);
  c.install = 0;
  const float start[6] = {0, 0.785398f, 2.35f, 0, 0, 0};
  for (int i = 0; i < 6; i++) c.pose[i] = start[i];
  KaSimRig rig(c);
  for (auto _ : state) rig.advance(0.001);
}
BENCHMARK(BM_SimulatedTickOnAStop);

}  // namespace

BENCHMARK_MAIN();
