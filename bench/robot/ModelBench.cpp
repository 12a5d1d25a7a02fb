// The closed-form PUMA 560 model against the generic dynamics library on the
// same arm (inertia matrix, gravity, Jacobian), and the cost of one step of
// the simulated arm. Run both in one go to compare them.
#include <benchmark/benchmark.h>

#include <random>

#include "robot/KaPuma560.h"
#include "robot/KaRobot.h"
#include "robot/eom560.h"

namespace {

const int kConfigurations = 64;

struct Configurations {
  KaVector6 q[kConfigurations];
  Configurations() {
    std::mt19937 gen(560);
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    for (auto& v : q)
      for (int i = 0; i < 6; i++) v.elementAt(i) = angle(gen);
  }
};
const Configurations kQ;

void ClosedForm_InitInertiaGravityJacobian(benchmark::State& state) {
  KaMatrix6 M, J;
  KaVector6 G;
  int n = 0;
  for (auto _ : state) {
    eomInit(kQ.q[n++ % kConfigurations]);
    eomGetJSIM(M);
    eomGetGravity(G);
    eomGetJacobian(J);
    benchmark::DoNotOptimize(M);
    benchmark::DoNotOptimize(G);
    benchmark::DoNotOptimize(J);
  }
}
BENCHMARK(ClosedForm_InitInertiaGravityJacobian);

void GenericModel_InertiaGravityJacobian(benchmark::State& state) {
  KaRobot robot(6, KA_PUMA_PARAM_FILE, 1, 0);
  if (!robot.flag()) {
    state.SkipWithError("parameter file");
    return;
  }
  float M[36], G[6], J[36];
  int n = 0;
  for (auto _ : state) {
    const KaVector6& q = kQ.q[n++ % kConfigurations];
    for (int i = 0; i < 6; i++) robot.jointState()->q()[i] = q.elementAt(i);
    robot.inertiaMatrix(M);
    robot.gravity(G);
    robot.jacobian(J);
    benchmark::DoNotOptimize(M);
    benchmark::DoNotOptimize(G);
    benchmark::DoNotOptimize(J);
  }
}
BENCHMARK(GenericModel_InertiaGravityJacobian);

void Puma560_SimulateStep(benchmark::State& state) {
  KaPuma560 arm(KA_PUMA_PARAM_FILE, 1, 1000);
  arm.jointPos(kQ.q[0]);
  arm.torque(KaVector6(0, 0, 0, 0, 0, 0));
  for (auto _ : state) {
    arm.simulate(0.001f);
    if (arm.jointVel().magnitude() > 100.0f) arm.zero();
  }
  state.SetLabel("one explicit step, six joints");
}
BENCHMARK(Puma560_SimulateStep)->Unit(benchmark::kMicrosecond);

void Puma560_ComputedTorque(benchmark::State& state) {
  KaPuma560 arm(KA_PUMA_PARAM_FILE, 1, 1000);
  arm.jointPos(kQ.q[1]);
  arm.jointVel(KaVector6(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f));
  const KaVector6 ddq(1, 1, 1, 1, 1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(arm.computedTorque(ddq));
}
BENCHMARK(Puma560_ComputedTorque)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
