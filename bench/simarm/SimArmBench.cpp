// Cost of one servo tick against the simulated rig: the arm interface calls
// a control program makes each tick, and the simulated tick of the arm itself.
#include <benchmark/benchmark.h>

#include <math.h>

#include <memory>

#include "../BenchBareLoop.h"
#include "driver/KaIPBoardIntf.h"
#include "driver/KaIPBoardSTG.h"
#include "driver/KaIPBoardTRC.h"
#include "matrix/KaVector6.h"
#include "robot/eom560.h"
#include "sim/KaSimRig.h"
#include "utility/KaTimer.h"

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

// One millisecond of simulated time: amplifiers, one internal step of the
// arm's dynamics, encoders and wrist sensors. The arm swings freely from
// q = 0 with its brakes released and no torque (restarted every 2000 ticks,
// before it comes to rest on a stop).
void BM_SimulatedTick(benchmark::State& state) {
  KaSimRigConfig c = unpaced(KA_SIM_RIG_STG);
  c.install = 0;
  c.arm = (int)state.range(0);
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
  state.SetLabel(c.arm == KA_SIM_ARM_MEASURED ? "measured arm" : "model arm");
}
BENCHMARK(BM_SimulatedTick)->Arg(KA_SIM_ARM_MODEL);

// The same whole tick on the measured arm: its coupled rotors, Coulomb
// friction and stiction (each direction its own) solved every step.
void BM_SimulatedTickMeasuredArm(benchmark::State& state) { BM_SimulatedTick(state); }
BENCHMARK(BM_SimulatedTickMeasuredArm)->Arg(KA_SIM_ARM_MEASURED);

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

// A control program on the simulated arm, unpaced: each iteration is one
// servo tick of a 1000 or 4000 ticks/s loop on a KaTimer (whose wait moves
// the arm) with a joint PD plus eom560's gravity torques through the
// ServoToGo interface (the bare loop of ../BenchBareLoop.h). "realtime" is
// the real-time factor: simulated seconds per wall-clock second.
void BM_ControlProgramRealTimeFactor(benchmark::State& state) {
  const int rate = (int)state.range(0);
  KaSimRigConfig c = unpaced(KA_SIM_RIG_STG);
  c.arm = (int)state.range(1);
  for (int i = 0; i < 6; i++) c.pose[i] = kBenchBareLoopPose[i];
  KaSimRig rig(c);
  std::unique_ptr<KaIPBoardIntf> arm(newInterface(KA_SIM_RIG_STG));
  KaTimer timer(rate);
  timer.start();
  long ticks = 0;
  for (auto _ : state) {
    benchBareLoopTick(*arm, timer, rig.time());
    ticks++;
  }
  state.counters["realtime"] = benchmark::Counter((double)ticks / rate, benchmark::Counter::kIsRate);
  state.SetLabel(c.arm == KA_SIM_ARM_MEASURED ? "measured arm" : "model arm");
}
BENCHMARK(BM_ControlProgramRealTimeFactor)
    ->Args({1000, KA_SIM_ARM_MEASURED})
    ->Args({4000, KA_SIM_ARM_MEASURED})
    ->Args({1000, KA_SIM_ARM_MODEL})
    ->Args({4000, KA_SIM_ARM_MODEL});

}  // namespace

BENCHMARK_MAIN();
