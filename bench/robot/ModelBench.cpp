// The closed-form PUMA 560 model against the generic dynamics library on the
// same arm (inertia matrix, gravity, Jacobian; the whole dynamics M, c, G
// against the library's recursive Newton-Euler inverse dynamics), and the
// cost of one step of the simulated arm. Run them in one go to compare them.
#include <benchmark/benchmark.h>

#include <random>

#include "robot/KaPuma560.h"
#include "robot/KaRobot.h"
#include "robot/eom560.h"

namespace {

const int kConfigurations = 64;

struct Configurations {
  KaVector6 q[kConfigurations];
  KaVector6 dq[kConfigurations];
  Configurations() {
    std::mt19937 gen(560);
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    std::uniform_real_distribution<float> rate(-2.0f, 2.0f);
    for (auto& v : q)
      for (int i = 0; i < 6; i++) v.elementAt(i) = angle(gen);
    for (auto& v : dq)
      for (int i = 0; i < 6; i++) v.elementAt(i) = rate(gen);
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

// The whole dynamics of one pose, as a computed-torque law needs it each
// tick: eomInit, then M, c and G.
void ClosedForm_InitInertiaCoriolisGravity(benchmark::State& state) {
  KaMatrix6 M;
  KaVector6 c, G;
  int n = 0;
  for (auto _ : state) {
    const int k = n++ % kConfigurations;
    eomInit(kQ.q[k]);
    eomGetJSIM(M);
    eomGetCoriolis(c, kQ.dq[k]);
    eomGetGravity(G);
    benchmark::DoNotOptimize(M);
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(G);
  }
}
BENCHMARK(ClosedForm_InitInertiaCoriolisGravity);

// The Coriolis and centrifugal torques alone, for a cached pose.
void ClosedForm_Coriolis(benchmark::State& state) {
  KaVector6 c;
  eomInit(kQ.q[0]);
  int n = 0;
  for (auto _ : state) {
    eomGetCoriolis(c, kQ.dq[n++ % kConfigurations]);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(ClosedForm_Coriolis);

// Every inverse-kinematics solution of one wrist frame.
void ClosedForm_InverseKinematics(benchmark::State& state) {
  KaMatrix3 R[kConfigurations];
  KaVector3 P[kConfigurations];
  for (int k = 0; k < kConfigurations; k++) {
    eomInit(kQ.q[k]);
    eomGetWristFrame(R[k], P[k]);
  }
  KaVector6 q[8];
  int n = 0;
  for (auto _ : state) {
    const int k = n++ % kConfigurations;
    benchmark::DoNotOptimize(eomInverseKinematics(R[k], P[k], q));
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(ClosedForm_InverseKinematics);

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

// The library's recursive Newton-Euler inverse dynamics (rigid body and
// motor inertia, no friction) for one pose, rates and accelerations: the
// generic model's cost of what M ddq + c + G gives in closed form.
void GenericModel_InverseDynamics(benchmark::State& state) {
  KaRobot robot(6, KA_PUMA_PARAM_FILE, 0, 0);
  if (!robot.flag()) {
    state.SkipWithError("parameter file");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    const int k = n++ % kConfigurations;
    for (int i = 0; i < 6; i++) {
      robot.jointState()->q()[i] = kQ.q[k].elementAt(i);
      robot.jointState()->dq()[i] = kQ.dq[k].elementAt(i);
      robot.jointAcceleration()[i] = 1.0f;
    }
    robot.invDynamics();
    benchmark::DoNotOptimize(robot.jointForce()[0]);
  }
}
BENCHMARK(GenericModel_InverseDynamics);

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
