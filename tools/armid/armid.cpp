// armid: identifies the arm's dynamic parameters from its own motion.
//
//   armid [--seconds S] [--out FILE]   excite the arm, record, fit, validate
//   armid --fit RECORDING [--out FILE] refit from a recording, arm untouched
//   armid --dry-run [--seconds S]      the excitation's limits and condition
//
// A run moves the arm from where it stands onto a periodic exciting
// trajectory (S seconds, 60 by default, in whole periods), then onto a
// second trajectory for validation, and back to rest; every tick is
// recorded (FILE.rec.csv). The fit gives the base parameters with their
// standard deviations, the parameter file FILE (armid.param by default)
// and a report, FILE.report.txt with its plot FILE.report.png: predicted
// against recorded torque on the validation trajectory, for the identified
// model and for the published one. Exit status 0 when the fit and the
// validation are done, 1 otherwise.
//
// It fits only what it can defend: a recording with a value that is not a
// finite decimal number, an angle outside the joint ranges or a torque beyond
// full scale (KA_FULL_SCALE_JOINT_TORQUE) is refused, naming the line, tick
// and column; so is a fit that does not determine every base parameter or
// whose residual is not finite, and an identified arm the parameter-file
// reader (KaArmParamFile) would refuse. A refusal writes nothing, no report
// either; every file is checked writable before the fit (and before a run
// powers the arm).
//
// The arm is driven through the arm interface of the servo runtime, with
// the safety of a control program (see KaArmidServo); nothing else may
// drive it meanwhile. Everything that could refuse the run (the plan's
// limits, the torques it needs, the arm's pose) is checked before the arm
// is powered.
#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdarg.h>

#include <atomic>
#include <functional>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "KaArmidServo.h"
#include "KaPuma560Transmission.h"
#include "driver/KaIPBoardSTG.h"
#include "robot/KaArmParamFile.h"
#include "robot/KaExcitation.h"
#include "robot/KaFullScaleTorque.h"
#include "robot/KaIdentFit.h"
#include "robot/KaIdentModel.h"
#include "robot/KaIdentParamFile.h"
#include "robot/KaRobot.h"
#include "trajectory/KaJointLimits.h"
#include "utility/KaAtomicFile.h"

extern char** environ;

namespace {

const double kRate = 1000.0;      // servo ticks per second
const double kPeriod = 10.0;      // s, of both trajectories
const int kHarmonics = 5;         // up to 0.5 Hz
const double kValidation = 20.0;  // s of validation trajectory
const double kFade = 10.0;        // s over which a trajectory is faded in or out
const int kSearch = 600;          // iterations of the excitation's search

// Where the excitation may take each joint (rad, this arm's joint angles:
// at 0 the upper arm lies along the base x axis and the forearm points up),
// well clear of the stops of the joints' published ranges (joint 1 +-160
// deg, 2 -225..45, 3 -45..225, 4 -110..170, 5 +-100, 6 +-266), centred on
// the upright arm; speeds and accelerations a PUMA 560 reaches easily.
const KaExcitationLimits kLimits = {{-1.4, -2.6, 0.55, -1.3, -1.4, -2.5},
                                    {1.4, -0.55, 2.6, 1.7, 1.4, 2.5},
                                    {1.2, 1.2, 1.5, 2.5, 2.5, 3.0},
                                    {3.0, 3.0, 4.0, 8.0, 8.0, 10.0}};
// The joint ranges themselves, the runtime's and the trajectories': no part
// of a plan may leave them, and a recorded angle outside them is no angle the
// arm took.
const KaJointLimits& ranges() {
  static const KaJointLimits limits = KaJointLimits::puma560();
  return limits;
}
// Largest torque a plan's feed-forward may ask of a joint (N m): half of
// what the ServoToGo amplifiers deliver at full scale (4095 counts at the
// arm interface's scale: 222, 190, 130, 44, 39, 46 N m), leaving the other
// half to the feedback, friction and the model's error.
const double kTorqueCeiling[6] = {111, 95, 65, 22, 19, 23};
// The transitions' speed limit, a fraction of the trajectories'.
const double kTransitionSpeed = 0.5;

const char* defaultPublished() {
  struct stat st;
  if (stat(KA_ARMID_PUBLISHED_PARAM_FILE, &st) == 0) return KA_ARMID_PUBLISHED_PARAM_FILE;
  return KA_ARMID_INSTALLED_PUBLISHED_PARAM_FILE;
}

const char* plotScript() {
  struct stat st;
  if (stat(KA_ARMID_PLOT_SCRIPT, &st) == 0) return KA_ARMID_PLOT_SCRIPT;
  return KA_ARMID_INSTALLED_PLOT_SCRIPT;
}

void usage() {
  fprintf(stderr,
          "usage: armid [--seconds S] [--out FILE]\n"
          "       armid --fit RECORDING [--out FILE]\n"
          "       armid --dry-run [--seconds S]\n"
          "  S: seconds of excitation, 10 to 600 (default 60, rounded up to whole %g s periods)\n"
          "  FILE: the parameter file to write (default armid.param); the report goes beside it\n",
          kPeriod);
}

// Quintic from (q0, v0, a0) to (q1, v1, a1) over T, evaluated at t.
void quintic(double q0, double v0, double a0, double q1, double v1, double a1, double T, double t, double* q,
             double* v, double* a) {
  const double T2 = T * T, T3 = T2 * T, T4 = T3 * T, T5 = T4 * T;
  const double c3 = (20 * (q1 - q0) - (8 * v1 + 12 * v0) * T - (3 * a0 - a1) * T2) / (2 * T3);
  const double c4 = (30 * (q0 - q1) + (14 * v1 + 16 * v0) * T + (3 * a0 - 2 * a1) * T2) / (2 * T4);
  const double c5 = (12 * (q1 - q0) - 6 * (v1 + v0) * T - (a1 - a0) * T2) / (2 * T5);
  *q = q0 + v0 * t + 0.5 * a0 * t * t + c3 * t * t * t + c4 * t * t * t * t + c5 * t * t * t * t * t;
  *v = v0 + a0 * t + 3 * c3 * t * t + 4 * c4 * t * t * t + 5 * c5 * t * t * t * t;
  *a = a0 + 6 * c3 * t + 12 * c4 * t * t + 20 * c5 * t * t * t;
}

struct State {
  double q[6], dq[6], ddq[6];
};

// The time a rest-to-rest quintic needs for the largest of the moves dq[i]
// within the transitions' speed limit and the acceleration limit.
double restToRestTime(const double* dq) {
  double T = 3.0;
  for (int i = 0; i < 6; i++) {
    // A quintic's peak speed is 1.875 d / T and its peak acceleration 5.774 d / T^2.
    T = fmax(T, 1.875 * fabs(dq[i]) / (kTransitionSpeed * kLimits.velocity[i]));
    T = fmax(T, sqrt(5.774 * fabs(dq[i]) / kLimits.acceleration[i]));
  }
  return ceil(T);
}

// A trajectory faded in (or out) about its centre over `fade` seconds: q = c
// + w(t) (e(t0 + t) - c), w rising (falling) smoothly from 0 to 1 (1 to 0)
// with zero slope and curvature at both ends.
void faded(const KaExcitation& e, double t0, double fade, bool in, double t, State& st) {
  State x = {};
  e.evaluate(t0 + t, x.q, x.dq, x.ddq);
  double u = t / fade;
  if (u > 1) u = 1;
  double w = u * u * u * (10 - 15 * u + 6 * u * u);
  double dw = 30 * u * u * (1 - u) * (1 - u) / fade;
  double ddw = 60 * u * (1 - u) * (1 - 2 * u) / (fade * fade);
  if (!in) w = 1 - w, dw = -dw, ddw = -ddw;
  for (int i = 0; i < 6; i++) {
    const double d = x.q[i] - e.centre(i);
    st.q[i] = e.centre(i) + w * d;
    st.dq[i] = dw * d + w * x.dq[i];
    st.ddq[i] = ddw * d + 2 * dw * x.dq[i] + w * x.ddq[i];
  }
}

// Everything the run needs, made before the arm is powered.
struct Setup {
  KaExcitation excitation{kPeriod, kHarmonics};
  KaExcitation validation{kPeriod, kHarmonics};
  double seconds = 60.0;  // of excitation, whole periods
};

void searchProgress(int it, double cond) {
  printf("armid: searching the excitation: %d of %d, condition number %.1f\n", it, kSearch, cond);
  fflush(stdout);
}

void makeTrajectories(const KaIdentModel& model, Setup& s) {
  s.excitation = KaExcitation::optimised(model, kLimits, kPeriod, kHarmonics, kSearch, 1, searchProgress);
  s.validation = KaExcitation::optimised(model, kLimits, kPeriod, kHarmonics, 60, 2);
}

// Appends a trajectory segment to the plan.
void append(KaArmidPlan& plan, int phase, int ticks, const std::function<void(double, State&)>& at) {
  State st;
  for (int k = 0; k < ticks; k++) {
    at(k / plan.rate, st);
    for (int i = 0; i < 6; i++) {
      plan.qd.push_back((float)st.q[i]);
      plan.dqd.push_back((float)st.dq[i]);
      plan.ff.push_back((float)st.ddq[i]);  // accelerations until the feed-forward is made
    }
    plan.phase.push_back((unsigned char)phase);
  }
  plan.ticks += ticks;
}

// The whole plan from the arm's pose `start`: lead-in, excitation, bridge,
// validation, lead-out (ending at rest in the middle of the limits); then
// the feed-forward of the published model. 1, or
// 0 with the reason when it would leave the limits.
int makePlan(const Setup& s, const float start[6], KaRobot& published, KaArmidPlan& plan, std::string& why) {
  plan = KaArmidPlan();
  plan.rate = kRate;
  for (int i = 0; i < 6; i++)
    if (!(start[i] >= ranges().lower[i] && start[i] <= ranges().upper[i])) {
      char buf[160];
      snprintf(buf, sizeof buf, "joint %d stands at %.4f rad, outside its range %.4f .. %.4f", i + 1,
               start[i], ranges().lower[i], ranges().upper[i]);
      why = buf;
      return 0;
    }
  // From where the arm stands to the trajectories' centre (both have the
  // same, the middle of the limits), at rest; each trajectory faded in and
  // out about it over one period.
  double move[6];
  for (int i = 0; i < 6; i++) move[i] = s.excitation.centre(i) - start[i];
  const double tIn = restToRestTime(move);
  append(plan, KaArmidPlan::LEAD_IN, (int)lround(tIn * kRate), [&](double t, State& st) {
    for (int i = 0; i < 6; i++)
      quintic(start[i], 0, 0, s.excitation.centre(i), 0, 0, tIn, t, &st.q[i], &st.dq[i], &st.ddq[i]);
  });
  append(plan, KaArmidPlan::LEAD_IN, (int)lround(kFade * kRate),
         [&](double t, State& st) { faded(s.excitation, 0.0, kFade, true, t, st); });
  append(plan, KaArmidPlan::EXCITATION, (int)lround(s.seconds * kRate),
         [&](double t, State& st) { s.excitation.evaluate(kFade + t, st.q, st.dq, st.ddq); });
  append(plan, KaArmidPlan::BRIDGE, (int)lround(kFade * kRate),
         [&](double t, State& st) { faded(s.excitation, kFade + s.seconds, kFade, false, t, st); });
  append(plan, KaArmidPlan::BRIDGE, (int)lround(kFade * kRate),
         [&](double t, State& st) { faded(s.validation, 0.0, kFade, true, t, st); });
  append(plan, KaArmidPlan::VALIDATION, (int)lround(kValidation * kRate),
         [&](double t, State& st) { s.validation.evaluate(kFade + t, st.q, st.dq, st.ddq); });
  append(plan, KaArmidPlan::LEAD_OUT, (int)lround(kFade * kRate) + 1,
         [&](double t, State& st) { faded(s.validation, kFade + kValidation, kFade, false, t, st); });

  // Every tick within the joint ranges, and the torques the published arm
  // needs along it within the amplifiers' share for it.
  for (int k = 0; k < plan.ticks; k++) {
    float* ff = &plan.ff[(size_t)k * 6];
    for (int i = 0; i < 6; i++) {
      const float q = plan.qd[(size_t)k * 6 + i];
      if (!(q >= ranges().lower[i] + 0.1 && q <= ranges().upper[i] - 0.1)) {
        why = "the plan comes within 0.1 rad of joint " + std::to_string(i + 1) + "'s stop";
        return 0;
      }
      published.jointState()->q()[i] = q;
      published.jointState()->dq()[i] = plan.dqd[(size_t)k * 6 + i];
      published.jointAcceleration()[i] = ff[i];
    }
    published.invDynamics();
    for (int i = 0; i < 6; i++) {
      ff[i] = published.jointForce()[i];
      if (!(fabs(ff[i]) <= kTorqueCeiling[i])) {
        char buf[160];
        snprintf(buf, sizeof buf, "the plan needs %.1f N m on joint %d (at most %.0f)", ff[i], i + 1,
                 kTorqueCeiling[i]);
        why = buf;
        return 0;
      }
    }
  }
  return 1;
}

// --- Recordings

const char* kRecordingMagic = "# armid recording 1";
// The longest run's ticks (600 s of excitation and the rest), with room.
const int kMostRows = 1000000;

int writeRecording(const std::string& path, const KaArmidPlan& plan, const KaArmidRecord& rec) {
  KaAtomicFile f;
  if (!f.open(path.c_str())) {
    fprintf(stderr, "error: %s: the recording was not written (%s: %s)\n", path.c_str(), f.step(),
            strerror(f.error()));
    return 0;
  }
  FILE* o = f.stream();
  fprintf(o,
          "%s: one row per servo tick\n"
          "# phase: 0 lead-in, 1 excitation, 2 bridge, 3 validation, 4 lead-out\n"
          "# columns: tick, phase, q1..q6 (rad, read), tau1..tau6 (N m, commanded, joint side),"
          " qd1..qd6 (rad, planned)\n"
          "rate %.9g\n",
          kRecordingMagic, plan.rate);
  for (int k = 0; k < rec.ticks; k++) {
    fprintf(o, "%d,%d", k, plan.phase[k]);
    for (int i = 0; i < 6; i++) fprintf(o, ",%.9g", rec.q[(size_t)k * 6 + i]);
    for (int i = 0; i < 6; i++) fprintf(o, ",%.9g", rec.tau[(size_t)k * 6 + i]);
    for (int i = 0; i < 6; i++) fprintf(o, ",%.9g", plan.qd[(size_t)k * 6 + i]);
    fputc('\n', o);
  }
  if (!f.commit()) {
    fprintf(stderr, "error: %s: the recording was not written (%s: %s)\n", path.c_str(), f.step(),
            strerror(f.error()));
    return 0;
  }
  return 1;
}

// The name of column c of a recording's row.
std::string columnName(int c) {
  if (c == 0) return "tick";
  if (c == 1) return "phase";
  const char* group = c < 8 ? "q" : c < 14 ? "tau" : "qd";
  return group + std::to_string((c - 2) % 6 + 1);
}

// What the fit may take from one tick: every angle read within its joint's
// range and every torque commanded within what the boards deliver at full
// scale (a torque beyond it was clipped by the DAC: not the torque the arm
// felt). Empty, or what is wrong.
std::string sampleFault(const double q[6], const double tau[6]) {
  char text[200];
  for (int i = 0; i < 6; i++)
    if (!(q[i] >= ranges().lower[i] && q[i] <= ranges().upper[i])) {
      snprintf(text, sizeof text, "q%d = %g rad, outside joint %d's range %.4f .. %.4f rad", i + 1, q[i],
               i + 1, ranges().lower[i], ranges().upper[i]);
      return text;
    }
  for (int i = 0; i < 6; i++)
    if (!(fabs(tau[i]) <= KA_FULL_SCALE_JOINT_TORQUE)) {
      snprintf(text, sizeof text, "tau%d = %g N m, beyond the full-scale joint torque (%g N m)", i + 1,
               tau[i], (double)KA_FULL_SCALE_JOINT_TORQUE);
      return text;
    }
  return "";
}

// Reads a recording: the excitation's and the validation's ticks. 1, or 0
// with a message naming the file, line, tick and column: a row that is not
// 20 decimal numbers, ticks out of order, a phase that is none, or a tick
// the fit may not take (sampleFault).
int readRecording(const char* path, KaIdentRecording& excitation, KaIdentRecording& validation) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    fprintf(stderr, "error: %s: %s\n", path, strerror(errno));
    return 0;
  }
  char line[4096];
  int lineNo = 0, rows = 0, lastTick = -1;
  double rate = 0;
  bool magic = false;
  auto fail = [&](const std::string& what) {
    fprintf(stderr, "error: %s:%d: %s; nothing fitted\n", path, lineNo, what.c_str());
    fclose(f);
    return 0;
  };
  while (fgets(line, sizeof line, f) != nullptr) {
    lineNo++;
    if (strchr(line, '\n') == nullptr && !feof(f)) return fail("line too long");
    if (lineNo == 1) {
      magic = strncmp(line, kRecordingMagic, strlen(kRecordingMagic)) == 0;
      if (!magic) return fail("not a recording of armid (its first line names it)");
      continue;
    }
    if (line[0] == '#' || line[0] == '\n') continue;
    if (strncmp(line, "rate ", 5) == 0) {
      char* end;
      rate = strtod(line + 5, &end);
      if (!(rate >= 10 && rate <= 100000)) return fail("the rate must be 10 to 100000 ticks per second");
      continue;
    }
    if (rate == 0) return fail("samples before the rate");
    line[strcspn(line, "\r\n")] = '\0';
    double v[20];
    char* p = line;
    for (int c = 0; c < 20; c++) {
      char* comma = strchr(p, ',');
      if ((comma == nullptr) != (c == 19)) return fail("expected 20 numbers separated by commas");
      if (comma) *comma = '\0';
      while (*p == ' ' || *p == '\t') p++;
      size_t n = strlen(p);
      while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) p[--n] = '\0';
      if (!KaArmParamFile::decimal(p)) {
        const std::string where = c >= 2 ? "tick " + std::to_string(lastTick + 1) + ": " : "";
        return fail(where + columnName(c) + ": '" + p + "' is not a decimal number");
      }
      v[c] = strtod(p, nullptr);
      if (!isfinite(v[c]))
        return fail("tick " + std::to_string(lastTick + 1) + ": " + columnName(c) + ": '" + p +
                    "' is not a finite number");
      if (comma) p = comma + 1;
    }
    if (v[0] != lastTick + 1) return fail("ticks missing or out of order");
    if (rows >= kMostRows) return fail("more ticks than a run of armid records");
    if (!(v[1] == floor(v[1]) && v[1] >= KaArmidPlan::LEAD_IN && v[1] <= KaArmidPlan::LEAD_OUT))
      return fail("tick " + std::to_string(lastTick + 1) + ": phase: expected 0 to 4");
    const std::string fault = sampleFault(v + 2, v + 8);
    if (!fault.empty()) return fail("tick " + std::to_string(lastTick + 1) + ": " + fault);
    lastTick = (int)v[0];
    rows++;
    const int phase = (int)v[1];
    if (phase == KaArmidPlan::EXCITATION) excitation.add(v + 2, v + 8);
    if (phase == KaArmidPlan::VALIDATION) validation.add(v + 2, v + 8);
  }
  const bool readError = ferror(f);
  fclose(f);
  if (readError) {
    fprintf(stderr, "error: %s: read error\n", path);
    return 0;
  }
  if (!magic || rows == 0) {
    fprintf(stderr, "error: %s: no samples\n", path);
    return 0;
  }
  excitation.rate = validation.rate = rate;
  return 1;
}

// --- The fit and the report

struct Truth {
  bool known = false;
  std::string file;
  double p[KaIdentModel::kFull] = {};
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Torques of a dynamics model at every sample of a motion.
void modelTorques(KaRobot& robot, const KaIdentMotion& m, std::vector<double>& tau) {
  tau.assign(m.tau.size(), 0.0);
  for (int s = 0; s < m.count(); s++) {
    for (int i = 0; i < 6; i++) {
      robot.jointState()->q()[i] = (float)m.q[s * 6 + i];
      robot.jointState()->dq()[i] = (float)m.dq[s * 6 + i];
      robot.jointAcceleration()[i] = (float)m.ddq[s * 6 + i];
    }
    robot.invDynamics();
    for (int i = 0; i < 6; i++) tau[s * 6 + i] = robot.jointForce()[i];
  }
}

int fitAndReport(const KaIdentModel& model, const KaIdentRecording& exc, const KaIdentRecording& val,
                 const std::string& out, const std::string& runNotes, const Truth& truth) {
  const std::string reportPath = out + ".report.txt", csvPath = out + ".report.csv",
                    pngPath = out + ".report.png";
  KaIdentOptions options;
  KaIdentMotion motion, check;
  printf("armid: fitting %d ticks of excitation, validating on %d ticks\n", exc.count(), val.count());
  fflush(stdout);
  if (!KaIdentFit::prepare(exc, options, motion)) {
    fprintf(stderr, "error: the excitation's recording is too short to fit (%d ticks)\n", exc.count());
    return 0;
  }
  if (!KaIdentFit::prepare(val, options, check)) {
    fprintf(stderr, "error: the validation's recording is too short (%d ticks)\n", val.count());
    return 0;
  }
  KaIdentFit fit;
  if (!fit.fit(model, motion)) {
    fprintf(stderr, "error: too few samples in motion to fit %d parameters; nothing written\n",
            model.baseCount());
    return 0;
  }
  // Only a fit that determines every base parameter, from a finite residual,
  // is one to stand behind.
  if (fit.rank() < model.baseCount()) {
    fprintf(stderr,
            "error: the recording does not determine the arm: the fitted regressor has rank %d, short of the "
            "%d base parameters; nothing written\n",
            fit.rank(), model.baseCount());
    return 0;
  }
  for (int i = 0; i < 6; i++)
    if (!isfinite(fit.jointResidual(i))) {
      fprintf(stderr, "error: the fit's residual on joint %d is not finite (%g N m); nothing written\n",
              i + 1, fit.jointResidual(i));
      return 0;
    }
  for (int b = 0; b < model.baseCount(); b++)
    if (!isfinite(fit.value(b)) || !isfinite(fit.sigma(b))) {
      fprintf(stderr, "error: base parameter %d of the fit is not finite (%g +- %g); nothing written\n",
              b + 1, fit.value(b), fit.sigma(b));
      return 0;
    }
  KaRobot published(6, defaultPublished(), 1, 0);
  if (published.flag() != 1) {
    fprintf(stderr, "error: the published model %s cannot be read\n", defaultPublished());
    return 0;
  }
  KaIdentParamFile file(published);
  const double mismatch = file.solve(model, fit);
  std::string header =
      "PUMA 560 arm as identified by armid from its own motion: parameters of the\n"
      "dynamics model (KaRobot).\n\n" +
      runNotes +
      "Links: masses, centres of mass, inertias and rotors that reproduce the\n"
      "identified base parameters, nearest to the published arm (" +
      std::string(defaultPublished()) +
      ")\nwhere the motion left them open. Friction as identified; breakaway is not\n"
      "seen in motion: each direction's static value is its sliding value.\n"
      "The report beside this file lists every base parameter with its standard deviation.";
  // The file goes through the one reader of parameter files before anything
  // is written: a file it refuses is not written, and neither is the report.
  KaArmParamFile identifiedFile(6);
  if (!identifiedFile.parse(file.text(header), out.c_str())) {
    fprintf(stderr,
            "error: the identified arm is no parameter file its reader accepts (%s); nothing written\n",
            identifiedFile.error().c_str());
    return 0;
  }
  if (!isfinite(mismatch)) {
    fprintf(stderr, "error: no links reproduce the fitted base parameters; nothing written\n");
    return 0;
  }

  // Validation: predicted against recorded torque, through the same filter.
  std::vector<double> idTau(check.tau.size()), pubTau;
  for (int s = 0; s < check.count(); s++)
    fit.predict(model, &check.q[s * 6], &check.dq[s * 6], &check.ddq[s * 6], &idTau[s * 6]);
  modelTorques(published, check, pubTau);
  double errId[6], errPub[6], errFile[6];
  for (double& e : errFile) e = NAN;
  const std::vector<double> idRaw = idTau, pubRaw = pubTau;
  KaIdentFit::relativeError(check, idTau, errId);
  KaIdentFit::relativeError(check, pubTau, errPub);
  {
    KaRobot identified(identifiedFile, 1, 0);
    if (identified.flag() != 1) {
      fprintf(stderr, "error: the dynamics model of the identified arm cannot be built; nothing written\n");
      return 0;
    }
    std::vector<double> fileTau;
    modelTorques(identified, check, fileTau);
    KaIdentFit::relativeError(check, fileTau, errFile);
  }
  // The parameter file first: when it cannot be put in place, no report
  // stands beside it.
  if (!file.write(out.c_str(), header)) return 0;

  // The report.
  std::string r;
  r += "armid report\n============\n\n" + runNotes + "\n";
  r += format(
      "Excitation: %d ticks fitted (%.1f s), %d rows of the regressor; validation: %d ticks (%.1f s).\n",
      exc.count(), exc.count() / exc.rate, fit.rows(), val.count(), val.count() / val.rate);
  r += format(
      "Filtering: zero-phase Butterworth low-pass at %.1f Hz (positions and torques), central differences,\n"
      "every %dth tick fitted, %.2f s dropped at each end, %.2f s around each joint's change of\n"
      "direction left out of that joint's rows (its friction is neither side's there).\n\n",
      options.cutoff, options.decimation, options.edge, options.reversal);
  r += format(
      "Base parameters: %d (rank of the fitted regressor %d). Residual standard deviation per joint (N m):",
      model.baseCount(), fit.rank());
  for (int i = 0; i < 6; i++) r += format(" %.3g", fit.jointResidual(i));
  r += "\n\n";
  std::vector<double> trueBeta(model.baseCount(), NAN);
  if (truth.known) model.baseOf(truth.p, trueBeta.data());
  r += format("%-4s %14s %12s %8s %14s  %s\n", "#", "value", "std.dev.", "%", truth.known ? "true value" : "",
              "base parameter");
  for (int b = 0; b < model.baseCount(); b++) {
    const std::string expr = model.baseExpression(b);
    if (!fit.determined(b)) {
      r += format("%-4d %14s %12s %8s %14s  %s\n", b + 1, "undetermined", "-", "-",
                  truth.known ? format("%.6g", trueBeta[b]).c_str() : "", expr.c_str());
      continue;
    }
    const double rel = fit.value(b) != 0 ? 100.0 * fit.sigma(b) / fabs(fit.value(b)) : INFINITY;
    r += format("%-4d %14.6g %12.3g %8.2g %14s  %s\n", b + 1, fit.value(b), fit.sigma(b), rel,
                truth.known ? format("%.6g", trueBeta[b]).c_str() : "", expr.c_str());
  }
  r += "\nUnits: kg m^2 (XX .. ZZ, Ia), kg m (MX, MY, MZ), kg (M), N m s/rad (Fv), N m (Fc+, Fc-). A "
       "parameter\n"
       "the motion cannot tell from others is \"undetermined\": its value is not an estimate and the\n"
       "parameter file keeps the published arm's value for it.\n\n";

  // Friction, against the true arm when it is known.
  bool frictionOk = true;
  r += "Friction (joint side):\n";
  r += format("%-6s %-26s %-26s %-26s\n", "joint", "viscous N m s/rad", "Coulomb + N m", "Coulomb - N m");
  for (int i = 0; i < 6; i++) {
    std::string line = format("%-6d", i + 1);
    for (int k : {KaIdentModel::FV, KaIdentModel::FCP, KaIdentModel::FCM}) {
      int b = -1;
      for (int c = 0; c < model.baseCount(); c++)
        if (model.baseLead(c) == 14 * i + k) b = c;
      std::string cell;
      if (b < 0 || !fit.determined(b)) {
        cell = "undetermined";
        frictionOk = false;
      } else {
        cell = format("%.4g +- %.2g", fit.value(b), fit.sigma(b));
        if (truth.known) {
          const double t = truth.p[14 * i + k];
          const double err = t != 0 ? 100.0 * (fit.value(b) - t) / t : NAN;
          cell += format(" (%+.1f%%)", err);
          frictionOk = frictionOk && fabs(err) < 10.0;
        }
      }
      line += format(" %-26s", cell.c_str());
    }
    r += line + "\n";
  }
  if (truth.known) r += "(in brackets: error against the simulated arm's own file, " + truth.file + ")\n";
  r += "\n";

  r += "Validation trajectory (not used in the fit): relative RMS error of the predicted torque,\n"
       "rms(predicted - recorded) / rms(recorded), both through the fit's filter.\n";
  r += format("%-6s %12s %14s %16s %16s\n", "joint", "rms N m", "identified", "identified file", "published");
  bool validOk = true, publishedWorse = true;
  for (int i = 0; i < 6; i++) {
    double rms = 0;
    int n = 0;
    for (int s = check.first; s <= check.last; s++) rms += check.tau[s * 6 + i] * check.tau[s * 6 + i], n++;
    rms = n ? sqrt(rms / n) : 0;
    r += format("%-6d %12.3f %13.2f%% %15.2f%% %15.2f%%\n", i + 1, rms, 100 * errId[i], 100 * errFile[i],
                100 * errPub[i]);
    validOk = validOk && errId[i] < (i < 3 ? 0.05 : 0.10);
    publishedWorse = publishedWorse && errPub[i] > errId[i];
  }
  r += format(
      "\nTargets: under 5%% on joints 1-3 and under 10%% on joints 4-6 (identified): %s; "
      "the published model worse on every joint: %s.\n",
      validOk ? "met" : "NOT met", publishedWorse ? "yes" : "no");
  if (truth.known)
    r += format("Friction within 10%% of the simulated arm's, every joint and direction: %s.\n",
                frictionOk ? "met" : "NOT met");
  r += "\"identified\" is the fitted base parameters; \"identified file\" the parameter file written,\n"
       "through the dynamics model (which carries each rotor on its own joint, not through the wrist's\n"
       "gears, and the links' inertias on their principal axes); \"published\" is " +
       std::string(defaultPublished()) + ".\n";
  r += format(
      "Parameter file: %s (written); its base parameters are within %.2g standard deviations of the fit.\n",
      out.c_str(), mismatch);

  // The plot's data: every 10th tick of the validation.
  {
    KaAtomicFile csv;
    if (csv.open(csvPath.c_str())) {
      std::vector<double> idF = idRaw, pubF = pubRaw;
      double dummy[6];
      KaIdentFit::relativeError(check, idF, dummy);
      KaIdentFit::relativeError(check, pubF, dummy);
      FILE* o = csv.stream();
      fprintf(o, "t");
      for (const char* what : {"recorded", "identified", "published"})
        for (int i = 0; i < 6; i++) fprintf(o, ",%s%d", what, i + 1);
      fprintf(o, "\n");
      for (int s = check.first; s <= check.last; s += 10) {
        fprintf(o, "%.4f", s / check.rate);
        for (int i = 0; i < 6; i++) fprintf(o, ",%.5g", check.tau[s * 6 + i]);
        for (int i = 0; i < 6; i++) fprintf(o, ",%.5g", idF[s * 6 + i]);
        for (int i = 0; i < 6; i++) fprintf(o, ",%.5g", pubF[s * 6 + i]);
        fprintf(o, "\n");
      }
      for (int i = 0; i < 6; i++) fprintf(o, i ? ",%.6g" : "# errors %.6g", errId[i]);
      fprintf(o, "\n");
      for (int i = 0; i < 6; i++) fprintf(o, i ? ",%.6g" : "# published %.6g", errPub[i]);
      fprintf(o, "\n");
      csv.commit();
    }
    // The plot by the system's Python, the file names as arguments (never
    // through a shell, whatever they hold).
    const char* python = "/usr/bin/python3";
    const char* args[] = {python, plotScript(), csvPath.c_str(), pngPath.c_str(), nullptr};
    pid_t child = -1;
    int rc = posix_spawn(&child, python, nullptr, nullptr, const_cast<char* const*>(args), environ);
    if (rc == 0) {
      int st = 0;
      while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
      }
      rc = WIFEXITED(st) ? WEXITSTATUS(st) : 1;
    }
    if (rc != 0)
      r += std::string("Plot: not drawn (") + python + " " + plotScript() + " failed)\n";
    else
      r += "Plot: " + pngPath + " (data " + csvPath + ")\n";
  }

  KaAtomicFile rep;
  if (!rep.open(reportPath.c_str()) || fwrite(r.data(), 1, r.size(), rep.stream()) != r.size() ||
      !rep.commit()) {
    fprintf(stderr, "error: %s: the report was not written (%s: %s)\n", reportPath.c_str(), rep.step(),
            strerror(rep.error()));
    return 0;
  }
  printf("\n");
  for (int i = 0; i < 6; i++)
    printf("armid: joint %d: validation error %.2f%% identified, %.2f%% published\n", i + 1, 100 * errId[i],
           100 * errPub[i]);
  printf("armid: parameter file %s, report %s\n", out.c_str(), reportPath.c_str());
  return 1;
}

// Each of files can be written (a regular file or a name not taken, in a
// directory that takes a new file): 1, or 0 with a message; nothing is
// left behind either way.
int writable(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    KaAtomicFile probe;
    if (!probe.open(f.c_str())) {
      fprintf(stderr, "error: %s: cannot be written (%s: %s); nothing done\n", f.c_str(), probe.step(),
              strerror(probe.error()));
      return 0;
    }
    probe.abandon();
  }
  return 1;
}

Truth simulatedTruth() {
  Truth t;
#ifdef KA_ARMID_SIMULATED
  const char* file = getenv("KA_SIM_PARAM_FILE");
  const char* arm = getenv("KA_SIM_ARM");
  std::string path = file && *file                        ? file
                     : (arm && strcmp(arm, "model") == 0) ? KA_ARMID_PUBLISHED_PARAM_FILE
                                                          : KA_ARMID_MEASURED_PARAM_FILE;
  if (KaIdentModel::parametersOfFile(path.c_str(), t.p)) t.known = true, t.file = path;
#endif
  return t;
}

// Progress of a run, from its own thread: the servo loop never prints.
std::atomic<bool> running_G{false};

void progressLoop(const KaArmidPlan* plan) {
  static const char* names[] = {"moving onto the excitation", "excitation", "moving onto the validation",
                                "validation", "back to rest"};
  int last = -1;
  while (running_G.load()) {
    for (int w = 0; w < 20 && running_G.load(); w++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int k = KaArmidServo::tick.load();
    if (k == last || k <= 0 || k > plan->ticks) continue;
    last = k;
    printf("armid: %5.1f s of %.1f s: %s\n", k / plan->rate, plan->ticks / plan->rate,
           names[plan->phase[k - 1]]);
    fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60.0;
  std::string out = "armid.param";
  const char* fitFrom = nullptr;
  bool dryRun = false;
  for (int a = 1; a < argc; a++) {
    const std::string arg = argv[a];
    if (arg == "--seconds" && a + 1 < argc) {
      char* end;
      seconds = strtod(argv[++a], &end);
      if (*end != '\0' || !(seconds >= 10 && seconds <= 600)) {
        fprintf(stderr, "error: --seconds: %s is not a number of seconds from 10 to 600\n", argv[a]);
        return 1;
      }
    } else if (arg == "--out" && a + 1 < argc) {
      out = argv[++a];
      if (out.empty() || out.size() > 4000 || out.back() == '/') {
        fprintf(stderr, "error: --out: not a file name\n");
        return 1;
      }
    } else if (arg == "--fit" && a + 1 < argc) {
      fitFrom = argv[++a];
    } else if (arg == "--dry-run") {
      dryRun = true;
    } else {
      usage();
      return 1;
    }
  }
  if (dryRun && fitFrom) {
    usage();
    return 1;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // A report or recording that runs into a file-size limit fails with a
  // message instead of ending the program.
  signal(SIGXFSZ, SIG_IGN);

  KaRobot published(6, defaultPublished(), 1, 0);
  if (published.flag() != 1) {
    fprintf(stderr, "error: the published model %s cannot be read\n", defaultPublished());
    return 1;
  }
  KaIdentModel model(published, KaPuma560Transmission::kWristC45, KaPuma560Transmission::kWristC46,
                     KaPuma560Transmission::kWristC56);
  if (model.flag() != 1 || model.reduce() == 0) {
    fprintf(stderr, "error: no identification model for the published arm's geometry\n");
    return 1;
  }
  printf("armid: %d base parameters (%d of them friction)\n", model.baseCount(), 18);

  if (fitFrom) {
    // The refit must not write over the recording it reads.
    struct stat rec, other;
    if (stat(fitFrom, &rec) == 0)
      for (const std::string& f : {out, out + ".report.txt", out + ".report.csv", out + ".report.png"})
        if (stat(f.c_str(), &other) == 0 && other.st_dev == rec.st_dev && other.st_ino == rec.st_ino) {
          fprintf(stderr, "error: %s is the recording itself; nothing done\n", f.c_str());
          return 1;
        }
    // Every file the refit writes must be writable before it starts.
    if (!writable({out, out + ".report.txt", out + ".report.csv"})) return 1;
    KaIdentRecording exc, val;
    if (!readRecording(fitFrom, exc, val)) return 1;
    const std::string notes = "Refitted from the recording " + std::string(fitFrom) + ".\n";
    return fitAndReport(model, exc, val, out, notes, simulatedTruth()) ? 0 : 1;
  }

  // Every file a run writes must be writable before the arm moves.
  if (!dryRun && !writable({out, out + ".rec.csv", out + ".report.txt", out + ".report.csv"})) return 1;

  Setup setup;
  setup.seconds = ceil(seconds / kPeriod - 1e-9) * kPeriod;
  makeTrajectories(model, setup);
  const double condExc = setup.excitation.conditionNumber(model),
               condVal = setup.validation.conditionNumber(model);
  if (dryRun) {
    printf("\nexcitation: %g s (%d periods of %g s, %d harmonics, up to %.2g Hz), then %g s of validation\n",
           setup.seconds, (int)(setup.seconds / kPeriod), kPeriod, kHarmonics, kHarmonics / kPeriod,
           kValidation);
    printf("%-6s %22s %20s %12s %12s | %22s\n", "joint", "range used (rad)", "limit (rad)", "speed", "accel",
           "limit speed / accel");
    for (int i = 0; i < 6; i++) {
      double e, v, a;
      setup.excitation.extremes(i, &e, &v, &a);
      const double c = setup.excitation.centre(i);
      printf("%-6d %10.3f .. %7.3f %9.3f .. %7.3f %12.3f %12.3f | %10.2f / %9.2f\n", i + 1, c - e, c + e,
             kLimits.lower[i], kLimits.upper[i], v, a, kLimits.velocity[i], kLimits.acceleration[i]);
    }
    printf(
        "condition number of the base regressor (columns scaled to unit norm): excitation %.1f, validation "
        "%.1f\n",
        condExc, condVal);
    printf("within the limits: %s\n",
           setup.excitation.within(kLimits) && setup.validation.within(kLimits) ? "yes" : "NO");
    return setup.excitation.within(kLimits) ? 0 : 1;
  }
  printf("armid: excitation condition number %.1f (validation %.1f)\n", condExc, condVal);

  KaIPBoardSTG arm((int)kRate, 1, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID);
  if (arm.flag() != 1) {
    fprintf(stderr,
            "error: cannot use the arm interface (no I/O privilege, or the board did not answer); "
            "the arm was not powered\n");
    return 1;
  }
  float start[6];
  arm.jointPosition(start);
  KaArmidPlan plan;
  std::string why;
  if (!makePlan(setup, start, published, plan, why)) {
    fprintf(stderr, "error: %s; the arm was not powered\n", why.c_str());
    return 1;
  }
  printf("armid: plan of %.1f s checked (joint ranges, speeds, torques); powering the arm\n",
         plan.ticks / kRate);

  running_G.store(true);
  std::thread progress(progressLoop, &plan);
  KaArmidRecord record;
  int signo = 0;
  const KaArmidServo::Result result = KaArmidServo::run(arm, plan, record, why, &signo);
  running_G.store(false);
  progress.join();

  const std::string recPath = out + ".rec.csv";
  const int saved = writeRecording(recPath, plan, record);
  if (saved) printf("armid: %d ticks recorded in %s\n", record.ticks, recPath.c_str());
  if (result != KaArmidServo::DONE) {
    fprintf(stderr, "error: the run stopped after %.2f s: %s; the arm is powered off\n", record.ticks / kRate,
            why.c_str());
    if (signo) {
      // The stop signal takes its course now that the arm is safe and the
      // recording kept.
      signal(signo, SIG_DFL);
      raise(signo);
    }
    return 1;
  }
  KaIdentRecording exc, val;
  exc.rate = val.rate = kRate;
  for (int k = 0; k < record.ticks; k++) {
    double q[6], tau[6];
    for (int i = 0; i < 6; i++) q[i] = record.q[(size_t)k * 6 + i], tau[i] = record.tau[(size_t)k * 6 + i];
    const std::string fault = sampleFault(q, tau);
    if (!fault.empty()) {
      fprintf(stderr, "error: %s: tick %d: %s; nothing fitted\n", recPath.c_str(), k, fault.c_str());
      return 1;
    }
    if (plan.phase[k] == KaArmidPlan::EXCITATION) exc.add(q, tau);
    if (plan.phase[k] == KaArmidPlan::VALIDATION) val.add(q, tau);
  }
  const std::string notes = format(
      "Run: %g s of excitation (period %g s, %d harmonics, condition number %.1f), %g s of validation "
      "(condition number %.1f), %g ticks per second.\nRecording: %s\n",
      setup.seconds, kPeriod, kHarmonics, condExc, kValidation, condVal, kRate, recPath.c_str());
  return fitAndReport(model, exc, val, out, notes, simulatedTruth()) ? 0 : 1;
}
