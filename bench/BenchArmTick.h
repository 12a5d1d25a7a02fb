#ifndef KA_BENCH_ARM_TICK_H
#define KA_BENCH_ARM_TICK_H

// The reference a tick of the runtime or of the telemetry ring is measured
// against: a tick's arm reads and write made on the ServoToGo arm interface
// directly, over the simulated board and arm on unpaced time (read the
// joints, estimate the velocities, write six torques). With a telemetry
// writer, every tick is published into its ring as well.

#include <benchmark/benchmark.h>

#include "driver/KaIPBoardSTG.h"
#include "runtime/KaTelemetryWriter.h"
#include "sim/KaSimRig.h"

inline void benchArmTick(benchmark::State& state, KaTelemetryWriter* telemetry) {
  kaSimRig().time().setPaced(false);
  KaIPBoardSTG arm(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  float q[6], dq[6], tau[6];
  for (auto _ : state) {
    arm.jointPosition(q);
    arm.jointVelocity(q, dq);
    for (int i = 0; i < 6; i++) tau[i] = 1.0f;
    if (telemetry) telemetry->setTorque(tau);  // as commanded: jointForce converts tau in place
    arm.jointForce(tau);
    if (telemetry) telemetry->publish(q, dq, KA_TELEMETRY_POWER);
  }
  benchmark::DoNotOptimize(tau);
}

#endif
