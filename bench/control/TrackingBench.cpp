// How well the example computedTorque's control law tracks, on the
// simulated measured arm (its friction and parameters differ from eom560's,
// as a real arm's do), at 1000 ticks per second through the ServoToGo arm
// interface, unpaced: the law of examples/ComputedTorqueLaw.h, the moves of
// the trajectory library. Each case records the measured angles q and the
// desired ones qd every tick and reports the RMS error per joint (mrad) as
// counters; the summary at the end sets the cases of one run side by side.
//
//   movej: joints 1 to 3 turn by 1 rad each in 2 s (and the arm holds 0.5 s
//     after), under computed torque with eom560, with the generic model of
//     the simulated arm's own parameter file, and under PD with gravity at
//     the example's gains.
//   movel: the wrist centre 0.2 m along a straight line, the orientation
//     held; the largest distance of the wrist centre from the line (mm).
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>

#include <memory>
#include <vector>

#include "ComputedTorqueLaw.h"
#include "driver/KaIPBoardSTG.h"
#include "robot/eom560.h"
#include "sim/KaSimRig.h"
#include "trajectory/KaCartesianLine.h"
#include "trajectory/KaJointMove.h"

namespace {

const double kTick = 0.001;
const KaVector6 kMoveFrom(-0.5f, -1.2f, 0.3f, 0.0f, 0.6f, 0.0f);
const KaVector6 kMoveTo(0.5f, -0.2f, 1.3f, 0.0f, 0.6f, 0.0f);
const KaVector6 kLineFrom(0.3f, -0.5f, 0.6f, 0.4f, 0.9f, -0.3f);

struct Result {
  double rms[6];     // mrad
  double lineWorst;  // mm, movel only
  bool done;
};
Result gResults[4];  // CT eom560, CT generic, PD, movel

// Runs the law against the measured arm from `start`: 0.5 s holding, then
// the trajectory given by `desired(t, qd, dqd, ddqd)` from t = 0 for
// `seconds`. Records q and qd from the start of the trajectory on.
template <class Desired>
void run(ComputedTorqueLaw& law, const KaVector6& start, double seconds, Desired desired,
         std::vector<KaVector6>& q, std::vector<KaVector6>& qd) {
  KaSimRigConfig c;
  c.wiring = KA_SIM_RIG_STG;
  c.arm = KA_SIM_ARM_MEASURED;
  c.paced = 0;
  for (int i = 0; i < 6; i++) c.pose[i] = start.elementAt(i);
  KaSimRig rig(c);
  std::unique_ptr<KaIPBoardIntf> arm(
      new KaIPBoardSTG(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID));
  float pos[6], vel[6], tau[6];
  float zero[6] = {0, 0, 0, 0, 0, 0};
  // The velocity estimate settles on the braked arm; then the amplifiers
  // release it under the servo.
  rig.setStgAmplifiers(false);
  for (int k = 0; k < 500; k++) {
    arm->jointPosition(pos);
    arm->jointVelocity(pos, vel);
    arm->jointForce(zero);
    rig.advance(kTick);
  }
  rig.setStgAmplifiers(true);
  const int hold = 500, ticks = (int)lround(seconds / kTick);
  q.clear();
  qd.clear();
  const KaVector6 still(0, 0, 0, 0, 0, 0);
  for (int k = -hold; k < ticks; k++) {
    arm->jointPosition(pos);
    arm->jointVelocity(pos, vel);
    KaVector6 qm(pos[0], pos[1], pos[2], pos[3], pos[4], pos[5]);
    KaVector6 dqm(vel[0], vel[1], vel[2], vel[3], vel[4], vel[5]);
    KaVector6 qdes = start, dqdes = still, ddqdes = still;
    if (k >= 0) desired(k * kTick, qdes, dqdes, ddqdes);
    law.torque(qm, dqm, qdes, dqdes, ddqdes, tau);
    arm->jointForce(tau);
    if (k >= 0) {
      q.push_back(qm);
      qd.push_back(qdes);
    }
    rig.advance(kTick);
  }
}

void rmsErrors(const std::vector<KaVector6>& q, const std::vector<KaVector6>& qd, double* rms) {
  for (int i = 0; i < 6; i++) {
    double s = 0;
    for (size_t k = 0; k < q.size(); k++) s += pow(q[k].elementAt(i) - qd[k].elementAt(i), 2);
    rms[i] = 1e3 * sqrt(s / q.size());
  }
}

void report(benchmark::State& state, const Result& r) {
  const char* names[6] = {"rms1_mrad", "rms2_mrad", "rms3_mrad", "rms4_mrad", "rms5_mrad", "rms6_mrad"};
  for (int i = 0; i < 6; i++) state.counters[names[i]] = r.rms[i];
}

// The 2-second movej of 1 rad on joints 1 to 3, then 0.5 s holding.
void TrackMoveJ(benchmark::State& state) {
  const int which = (int)state.range(0);  // 0 CT eom560, 1 CT generic, 2 PD
  for (auto _ : state) {
    ComputedTorqueLaw law(which == 1 ? KA_PUMA_MEASURED_PARAM_FILE : nullptr);
    if (!law.flag()) {
      state.SkipWithError("parameter file");
      return;
    }
    if (which == 2) law.setLaw(ComputedTorqueLaw::KA_LAW_PD);
    KaJointMove move;
    if (!move.plan(kMoveFrom, kMoveTo, KaJointLimits::puma560(), 2.0f)) {
      state.SkipWithError("move refused");
      return;
    }
    std::vector<KaVector6> q, qd;
    run(
        law, kMoveFrom, 2.5,
        [&](double t, KaVector6& a, KaVector6& b, KaVector6& c) { move.evaluate((float)t, a, b, c); }, q, qd);
    Result& r = gResults[which];
    rmsErrors(q, qd, r.rms);
    r.done = true;
    report(state, r);
  }
  state.SetLabel(which == 0   ? "computed torque, eom560"
                 : which == 1 ? "computed torque, generic model of the arm"
                              : "PD with gravity");
}
BENCHMARK(TrackMoveJ)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 0.2 m line of the wrist centre under computed torque with eom560.
void TrackMoveL(benchmark::State& state) {
  for (auto _ : state) {
    ComputedTorqueLaw law;
    KaMatrix3 R0;
    KaVector3 P0;
    eomInit(kLineFrom);
    eomGetWristFrame(R0, P0);
    const double dir[3] = {0.6, 0.0, -0.8};  // 0.2 m, out and down
    const KaVector3 target((float)(P0[0] + 0.2 * dir[0]), (float)(P0[1] + 0.2 * dir[1]),
                           (float)(P0[2] + 0.2 * dir[2]));
    KaCartesianLine line;
    if (!line.plan(kLineFrom, target, KaJointLimits::puma560())) {
      state.SkipWithError(line.refusalText());
      return;
    }
    std::vector<KaVector6> q, qd;
    run(
        law, kLineFrom, line.duration() + 0.5,
        [&](double t, KaVector6& a, KaVector6& b, KaVector6& c) { line.evaluate((float)t, a, b, c); }, q, qd);
    Result& r = gResults[3];
    rmsErrors(q, qd, r.rms);
    // Distance of the measured wrist centre from the line.
    double worst = 0;
    for (const KaVector6& qm : q) {
      KaMatrix3 R;
      KaVector3 P;
      eomInit(qm);
      eomGetWristFrame(R, P);
      const double d[3] = {P[0] - P0[0], P[1] - P0[1], P[2] - P0[2]};
      const double along = d[0] * dir[0] + d[1] * dir[1] + d[2] * dir[2];
      double off2 = 0;
      for (int i = 0; i < 3; i++) off2 += pow(d[i] - along * dir[i], 2);
      worst = fmax(worst, sqrt(off2));
    }
    r.lineWorst = 1e3 * worst;
    r.done = true;
    report(state, r);
    state.counters["off_line_mm"] = r.lineWorst;
    state.counters["seconds"] = line.duration();
  }
  state.SetLabel("0.2 m line, computed torque, eom560");
}
BENCHMARK(TrackMoveL)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Result& ct = gResults[0];
  const Result& gm = gResults[1];
  const Result& pd = gResults[2];
  if (ct.done && gm.done && pd.done) {
    printf("\nmovej of 1 rad on joints 1-3 in 2 s, RMS error of q - qd (mrad), measured arm\n");
    printf("%-34s %8s %8s %8s %8s %8s %8s\n", "", "joint 1", "joint 2", "joint 3", "joint 4", "joint 5",
           "joint 6");
    const Result* rows[3] = {&pd, &ct, &gm};
    const char* names[3] = {"PD + gravity (example's gains)", "computed torque, eom560",
                            "computed torque, --model"};
    for (int r = 0; r < 3; r++) {
      printf("%-34s", names[r]);
      for (int i = 0; i < 6; i++) printf(" %8.3f", rows[r]->rms[i]);
      printf("\n");
    }
    printf("%-34s", "PD / computed torque (eom560)");
    // Joints 4 to 6 stand still: both laws leave them where stiction holds them.
    for (int i = 0; i < 6; i++)
      if (i < 3)
        printf(" %8.1f", pd.rms[i] / ct.rms[i]);
      else
        printf(" %8s", "-");
    printf("\n");
  }
  if (gResults[3].done)
    printf("movel of 0.2 m: wrist centre at most %.3f mm off the line\n", gResults[3].lineWorst);
  return 0;
}
