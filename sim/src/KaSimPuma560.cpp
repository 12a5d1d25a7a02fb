#include "sim/KaSimPuma560.h"
#include "sim/KaSimHotPath.h"

#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include "robot/KaArmParamFile.h"
#include "robot/KaRobot.h"

#ifndef KA_SIM_PUMA_PARAM_FILE
#define KA_SIM_PUMA_PARAM_FILE "data/puma560.param"
#endif
#ifndef KA_SIM_PUMA_INSTALLED_PARAM_FILE
#define KA_SIM_PUMA_INSTALLED_PARAM_FILE KA_SIM_PUMA_PARAM_FILE
#endif
#ifndef KA_SIM_PUMA_MEASURED_PARAM_FILE
#define KA_SIM_PUMA_MEASURED_PARAM_FILE "data/puma560-measured.param"
#endif
#ifndef KA_SIM_PUMA_INSTALLED_MEASURED_PARAM_FILE
#define KA_SIM_PUMA_INSTALLED_MEASURED_PARAM_FILE KA_SIM_PUMA_MEASURED_PARAM_FILE
#endif

namespace {

const double kDeg = M_PI / 180.0;
const double kGravity = 9.81;
// Friction impulses are found by sweeping the joints in turn; the sweeps
// stop when no impulse changes by more than this share of the largest bound
// (or after kFrictionSweeps). Both fixed, so a run repeats bit for bit.
const double kFrictionTolerance = 1e-12;
const int kFrictionSweeps = 60;

// Motor revolutions per revolution of the motor-side joint angle, signed.
const double kGear[KaSimPuma560::kJoints] = {-62.61, 107.36, -53.69, 76.01, 71.91, 76.73};

const double kLower[KaSimPuma560::kJoints] = {-160 * kDeg, -225 * kDeg, -45 * kDeg,
                                              -110 * kDeg, -100 * kDeg, -266 * kDeg};
const double kUpper[KaSimPuma560::kJoints] = {160 * kDeg, 45 * kDeg,  225 * kDeg,
                                              170 * kDeg, 100 * kDeg, 266 * kDeg};

}  // namespace

// The file in the source tree the library was built from while it is there
// (so a build tree always reads the file it is tested against), otherwise
// the copy installed with the library.
const char* KaSimPuma560::defaultParamFile() {
  if (access(KA_SIM_PUMA_PARAM_FILE, R_OK) == 0) return KA_SIM_PUMA_PARAM_FILE;
  return KA_SIM_PUMA_INSTALLED_PARAM_FILE;
}

const char* KaSimPuma560::measuredParamFile() {
  if (access(KA_SIM_PUMA_MEASURED_PARAM_FILE, R_OK) == 0) return KA_SIM_PUMA_MEASURED_PARAM_FILE;
  return KA_SIM_PUMA_INSTALLED_MEASURED_PARAM_FILE;
}

double KaSimPuma560::defaultLower(int i) { return (i >= 0 && i < kJoints) ? kLower[i] : 0.0; }

double KaSimPuma560::defaultUpper(int i) { return (i >= 0 && i < kJoints) ? kUpper[i] : 0.0; }

double KaSimPuma560::gearRatio(int i) { return (i >= 0 && i < kJoints) ? kGear[i] : 0.0; }

KaSimPuma560::KaSimPuma560(const char* paramFile)
    : flag_(0),
      friction_(false),
      coupledRotors_(false),
      brakes_(false),
      toolMass_(0.0f),
      blocked_(),
      nBlocked_(0) {
  // The one reader of parameter files decides whether the file describes an
  // arm; this arm adds only that it be six revolute joints.
  KaArmParamFile file(kJoints);
  if (!file.read(paramFile ? paramFile : defaultParamFile())) problem_ = file.error();
  robot_.reset(new KaRobot(file, 1, 0));
  dynamics_.reset(new KaSimArmDynamics(*robot_));
  flag_ = dynamics_->flag();
  if (problem_.empty() && robot_->flag() != 1)
    problem_ = "the dynamics model cannot be built from it";
  else if (problem_.empty() && !flag_)
    problem_ = "it does not describe six revolute joints";
  setCoupledRotors(true);
  for (int i = 0; i < kJoints; i++) friction_ = friction_ || dynamics_->breakaway(i) > 0.0;
  for (int i = 0; i < kJoints; i++) {
    q_[i] = dq_[i] = ddq_[i] = 0.0;
    lower_[i] = kLower[i];
    upper_[i] = kUpper[i];
    motorTau_[i] = loadTau_[i] = disturbance_[i] = 0.0;
    external_[i] = 0.0;
    twist_[i] = accel_[i] = 0.0;
  }
  for (int i = 0; i < 3; i++) toolCom_[i] = 0.0;
  for (int i = 0; i < 9; i++) rot_[i] = (i % 4 == 0) ? 1.0 : 0.0;
  for (int k = 0; k < kJoints * kJoints; k++) startInertia_[k] = minv_[k] = 0.0;
  updateSensor(0.0);
}

KaSimPuma560::~KaSimPuma560() {}

void KaSimPuma560::setPose(const float q[kJoints]) {
  for (int i = 0; i < kJoints; i++) {
    double v = q[i];
    if (v < lower_[i]) v = lower_[i];
    if (v > upper_[i]) v = upper_[i];
    q_[i] = v;
    dq_[i] = ddq_[i] = 0.0;
  }
  updateSensor(0.0);
  for (int i = 0; i < 6; i++) accel_[i] = 0.0;
}

void KaSimPuma560::setVelocity(const float dq[kJoints]) {
  for (int i = 0; i < kJoints; i++) dq_[i] = dq[i];
}

void KaSimPuma560::setLimits(int i, double lower, double upper) {
  if (i < 0 || i >= kJoints || lower > upper) return;
  lower_[i] = lower;
  upper_[i] = upper;
}

void KaSimPuma560::motorAnglesOf(const double q[kJoints], double m[kJoints]) {
  m[0] = q[0];
  m[1] = q[1];
  m[2] = q[2];
  m[3] = q[3];
  m[4] = q[4] + KA_SIM_C45 * q[3];
  m[5] = q[5] + KA_SIM_C46 * q[3] + KA_SIM_C56 * q[4];
}

void KaSimPuma560::couplingMatrix(double C[kJoints * kJoints]) {
  for (int j = 0; j < kJoints; j++) {
    double e[kJoints] = {0, 0, 0, 0, 0, 0}, m[kJoints];
    e[j] = 1.0;
    motorAnglesOf(e, m);
    for (int i = 0; i < kJoints; i++) C[i * kJoints + j] = m[i];
  }
}

void KaSimPuma560::setCoupledRotors(bool coupled) {
  double C[kJoints * kJoints];
  if (coupled) {
    couplingMatrix(C);
  } else {
    for (int k = 0; k < kJoints * kJoints; k++) C[k] = (k % (kJoints + 1) == 0) ? 1.0 : 0.0;
  }
  dynamics_->coupleRotors(C);
  coupledRotors_ = coupled;
}

void KaSimPuma560::setShaftTorques(const double t[kJoints]) {
  double tm[kJoints] = {};
  for (int i = 0; i < kJoints; i++) tm[i] = kGear[i] * t[i];
  // The gear train passes motor-side torques to the joints as the transpose
  // of the angle relation m = C q.
  motorTau_[0] = tm[0];
  motorTau_[1] = tm[1];
  motorTau_[2] = tm[2];
  motorTau_[3] = tm[3] + KA_SIM_C45 * tm[4] + KA_SIM_C46 * tm[5];
  motorTau_[4] = tm[4] + KA_SIM_C56 * tm[5];
  motorTau_[5] = tm[5];
}

void KaSimPuma560::setDisturbance(const double tau[kJoints]) {
  for (int i = 0; i < kJoints; i++) disturbance_[i] = tau[i];
}

void KaSimPuma560::motorJointTorques(double tau[kJoints]) const {
  for (int i = 0; i < kJoints; i++) tau[i] = motorTau_[i];
}

void KaSimPuma560::setTool(float mass, const float com[3]) {
  toolMass_ = mass;
  for (int i = 0; i < 3; i++) toolCom_[i] = com[i];
  updateSensor(0.0);
}

void KaSimPuma560::setExternalWrench(const float w[6]) {
  for (int i = 0; i < 6; i++) external_[i] = w[i];
  updateSensor(0.0);
}

void KaSimPuma560::sensorWrench(float w[6]) const {
  // Weight of the tool in the sensor frame: R^T (0, 0, -m g).
  double f[3], m[3];
  for (int i = 0; i < 3; i++) f[i] = -toolMass_ * kGravity * rot_[6 + i];
  const double* c = toolCom_;
  m[0] = c[1] * f[2] - c[2] * f[1];
  m[1] = c[2] * f[0] - c[0] * f[2];
  m[2] = c[0] * f[1] - c[1] * f[0];
  for (int i = 0; i < 3; i++) {
    w[i] = (float)(f[i] + external_[i]);
    w[3 + i] = (float)(m[i] + external_[3 + i]);
  }
}

void KaSimPuma560::sensorAcceleration(float a[6]) const {
  // Specific force: acceleration minus gravity, i.e. + g upwards at rest.
  const double lin[3] = {accel_[0], accel_[1], accel_[2] + kGravity};
  for (int i = 0; i < 3; i++) {
    double s = 0.0, w = 0.0;
    for (int k = 0; k < 3; k++) {
      s += rot_[3 * k + i] * lin[k];
      w += rot_[3 * k + i] * accel_[3 + k];
    }
    a[i] = (float)s;
    a[3 + i] = (float)w;
  }
}

void KaSimPuma560::atPosition(const double* q, double* inertia) {
  double own[kJoints * kJoints];
  double* M = inertia ? inertia : own;
  dynamics_->setPosition(q);
  dynamics_->inertia(M);
  stage_.factor(M, kJoints, kJoints);
}

KA_SIM_HOT void KaSimPuma560::acceleration(const double* dq, double* ddq) {
  double bias[kJoints];
  dynamics_->bias(dq, bias);
  if (!stage_.ok()) {
    for (int i = 0; i < kJoints; i++) ddq[i] = 0.0;
    return;
  }
  for (int i = 0; i < kJoints; i++)
    ddq[i] = motorTau_[i] + disturbance_[i] + loadTau_[i] - bias[i] - dynamics_->viscous(i) * dq[i];
  stage_.solve(ddq);
  // The inertia of the start of the internal step serves all its stages.
  if (nBlocked_ > 0) holdBlocked(ddq);
}

int KaSimPuma560::inverseInertia(const double* q) {
  double M[kJoints * kJoints];
  dynamics_->setPosition(q);
  dynamics_->inertia(M);
  KaSimCholesky f;
  if (!f.factor(M, kJoints, kJoints)) return 0;
  inverseColumns(f);
  return 1;
}

// Only the columns of the blocked joints are ever read (holdBlocked), and
// the set only shrinks while they are in use.
void KaSimPuma560::inverseColumns(const KaSimCholesky& factor) {
  for (int r = 0; r < nBlocked_; r++) {
    const int c = blocked_[r];
    double col[kJoints];
    for (int i = 0; i < kJoints; i++) col[i] = i == c ? 1.0 : 0.0;
    factor.solve(col);
    for (int i = 0; i < kJoints; i++) minv_[i * kJoints + c] = col[i];
  }
}

// With S the blocked joints: solve Minv_SS lambda = -x_S, then
// x += Minv_{.,S} lambda, which leaves x_S at zero.
void KaSimPuma560::holdBlocked(double* x, double* reactions) const {
  const int m = nBlocked_;
  KaSimCholesky block;
  if (!block.factorBlock(minv_, blocked_, m, kJoints)) return;
  double lambda[kJoints];
  for (int r = 0; r < m; r++) lambda[r] = -x[blocked_[r]];
  block.solve(lambda);
  for (int i = 0; i < kJoints; i++) {
    double d = 0.0;
    for (int r = 0; r < m; r++) d += minv_[i * kJoints + blocked_[r]] * lambda[r];
    x[i] += d;
  }
  for (int r = 0; r < m; r++) x[blocked_[r]] = 0.0;
  if (reactions)
    for (int r = 0; r < m; r++) reactions[r] = lambda[r];
}

// The joints that rest against a stop and are pushed into it: found from the
// accelerations the arm has with them free (ddq, at the present state, the
// inertia's factor in start_), then with those held, any whose stop would have
// to pull rather than push is let go. ddq becomes the held accelerations.
void KaSimPuma560::findBlocked(double* ddq) {
  nBlocked_ = 0;
  int candidate[kJoints];
  int n = 0;
  for (int i = 0; i < kJoints; i++)
    if ((q_[i] <= lower_[i] && dq_[i] <= 0.0) || (q_[i] >= upper_[i] && dq_[i] >= 0.0)) candidate[n++] = i;
  if (n == 0) return;
  for (int k = 0; k < n; k++) {
    const int i = candidate[k];
    if ((q_[i] <= lower_[i] && ddq[i] < 0.0) || (q_[i] >= upper_[i] && ddq[i] > 0.0))
      blocked_[nBlocked_++] = i;
  }
  if (nBlocked_ == 0 || !start_.ok()) {
    nBlocked_ = 0;
    return;
  }
  inverseColumns(start_);
  holdPushing(ddq, ddq);
}

// A lower stop only pushes up, an upper one only down: drop a joint of
// blocked_ whose stop would have to pull, and hold the others again, until
// every stop left pushes. x (which may be free itself) takes the held values
// when some joint stays held.
void KaSimPuma560::holdPushing(const double* free, double* x) {
  double held[kJoints], lambda[kJoints];
  for (int pass = 0; pass <= kJoints && nBlocked_ > 0; pass++) {
    for (int i = 0; i < kJoints; i++) held[i] = free[i];
    holdBlocked(held, lambda);
    int keep = 0;
    for (int r = 0; r < nBlocked_; r++) {
      const int i = blocked_[r];
      const bool pushes = q_[i] <= lower_[i] ? lambda[r] >= 0.0 : lambda[r] <= 0.0;
      if (pushes) blocked_[keep++] = i;
    }
    if (keep == nBlocked_) break;
    nBlocked_ = keep;
  }
  if (nBlocked_ > 0)
    for (int i = 0; i < kJoints; i++) x[i] = held[i];
}

// A third-order Runge-Kutta-Nystrom step for q'' = f(q, q') (Nystrom's
// weights 1/4, 3/8, 3/8 at 0, 2/3, 2/3 of the step): its second and third
// stages share one position, so that the step costs two positions of the
// arm (the start, whose frames the last step left, and that one) and three
// velocity-dependent torques. The end of the step is the next one's start.
KA_SIM_HOT void KaSimPuma560::integrate(double h) {
  double k1[kJoints], k2[kJoints], k3[kJoints], qs[kJoints], dqs[kJoints];
  // The first stage with every joint free finds the stops that hold; they
  // hold it and the later stages.
  nBlocked_ = 0;
  atPosition(q_, startInertia_);
  start_ = stage_;
  acceleration(dq_, k1);
  findBlocked(k1);
  const double c = 2.0 / 3.0 * h;
  for (int i = 0; i < kJoints; i++) {
    qs[i] = q_[i] + c * dq_[i] + (2.0 / 9.0) * h * h * k1[i];
    dqs[i] = dq_[i] + c * k1[i];
  }
  atPosition(qs);
  acceleration(dqs, k2);
  for (int i = 0; i < kJoints; i++) dqs[i] = dq_[i] + c * k2[i];
  acceleration(dqs, k3);
  for (int i = 0; i < kJoints; i++) {
    const double dqNew = dq_[i] + h * (0.25 * k1[i] + 0.375 * (k2[i] + k3[i]));
    q_[i] += h * dq_[i] + h * h * (0.25 * k1[i] + 0.125 * (k2[i] + k3[i]));
    ddq_[i] = (dqNew - dq_[i]) / h;
    dq_[i] = dqNew;
  }
}

// Impulses p, -plus_i <= p_i <= minus_i (the friction against positive
// motion pushes negative, and the other way round), that leave the least
// kinetic energy: with W the inverse inertia, each joint either ends at rest
// with its impulse inside its bounds or keeps moving with the full bound of
// its direction against it. Solved by sweeping the joints in turn (W is
// positive definite, so the sweeps converge). Positions move by half the
// step times the velocity change, as a constant force over the step would
// move them; a joint that stayed at rest keeps its position exactly.
KA_SIM_HOT void KaSimPuma560::applyFriction(const double* q0, const double* dq0, double h) {
  if (!start_.ok()) return;
  double lo[kJoints], hi[kJoints], p[kJoints], largest = 0.0;
  for (int i = 0; i < kJoints; i++) {
    const bool rest = dq0[i] == 0.0;
    lo[i] = -h * (rest ? dynamics_->breakaway(i, 1) : dynamics_->coulomb(i, 1));
    hi[i] = h * (rest ? dynamics_->breakaway(i, -1) : dynamics_->coulomb(i, -1));
    if (-lo[i] > largest) largest = -lo[i];
    if (hi[i] > largest) largest = hi[i];
    p[i] = 0.0;
  }
  if (largest <= 0.0) return;
  double dv[kJoints];
  if (frictionByActiveSet(lo, hi, p, dv)) {
    for (int i = 0; i < kJoints; i++) {
      dq_[i] += dv[i];
      q_[i] += 0.5 * h * dv[i];
    }
    for (int i = 0; i < kJoints; i++) {
      if (p[i] <= lo[i] || p[i] >= hi[i]) continue;
      dq_[i] = 0.0;  // held by friction
      if (dq0[i] == 0.0) q_[i] = q0[i];
    }
    return;
  }
  // Rarely (a set of held joints that does not settle): sweeps.
  double W[kJoints * kJoints];
  start_.inverse(W, kJoints);
  for (int i = 0; i < kJoints; i++) p[i] = 0.0;
  for (int sweep = 0; sweep < kFrictionSweeps; sweep++) {
    double change = 0.0;
    for (int i = 0; i < kJoints; i++) {
      if (lo[i] >= 0.0 && hi[i] <= 0.0) continue;
      double v = dq_[i];
      for (int j = 0; j < kJoints; j++) v += W[i * kJoints + j] * p[j];
      double next = p[i] - v / W[i * kJoints + i];
      if (next > hi[i]) next = hi[i];
      if (next < lo[i]) next = lo[i];
      change = fmax(change, fabs(next - p[i]));
      p[i] = next;
    }
    if (change <= kFrictionTolerance * largest) break;
  }
  for (int i = 0; i < kJoints; i++) {
    double dvi = 0.0;
    for (int j = 0; j < kJoints; j++) dvi += W[i * kJoints + j] * p[j];
    dq_[i] += dvi;
    q_[i] += 0.5 * h * dvi;
  }
  for (int i = 0; i < kJoints; i++) {
    if (p[i] <= lo[i] || p[i] >= hi[i]) continue;
    dq_[i] = 0.0;  // held by friction
    if (dq0[i] == 0.0) q_[i] = q0[i];
  }
}

// The same impulses found exactly: guess which joints friction holds (S)
// and which slide with their full bound against them (F), solve the inertia
// M (of the start of the step) for the velocity change dv = M^-1 p with
// dv_S = -v_S and p_F at its bounds, and move a joint whose impulse leaves
// its bounds, or whose velocity turns against its friction, to the other
// set, until none does. 0 when that does not settle within a few rounds.
KA_SIM_HOT int KaSimPuma560::frictionByActiveSet(const double* lo, const double* hi, double* p,
                                                 double* dv) const {
  enum { kFree, kHeld, kLow, kHigh };
  int state[kJoints];
  for (int i = 0; i < kJoints; i++) {
    if (lo[i] >= 0.0 && hi[i] <= 0.0)
      state[i] = kFree;  // no friction: p stays 0
    else if (dq_[i] > 0.0)
      state[i] = kLow;
    else if (dq_[i] < 0.0)
      state[i] = kHigh;
    else
      state[i] = kHeld;
  }
  const double* M = startInertia_;
  KaSimCholesky own;
  for (int round = 0; round < 4 * kJoints; round++) {
    int held[kJoints], other[kJoints], nh = 0, no = 0;
    for (int i = 0; i < kJoints; i++) {
      if (state[i] == kHeld) {
        held[nh++] = i;
        dv[i] = -dq_[i];
      } else {
        other[no++] = i;
        p[i] = state[i] == kLow ? lo[i] : state[i] == kHigh ? hi[i] : 0.0;
      }
    }
    // dv_F = M_FF^-1 (p_F - M_FS dv_S); p_S = M_SS dv_S + M_SF dv_F.
    if (no > 0) {
      // With every joint sliding the block is the whole inertia, whose
      // factor the step already has.
      const KaSimCholesky* block = &start_;
      if (no < kJoints) {
        if (!own.factorBlock(M, other, no, kJoints)) return 0;
        block = &own;
      }
      double x[kJoints];
      for (int r = 0; r < no; r++) {
        const int i = other[r];
        double t = p[i];
        for (int c = 0; c < nh; c++) t -= M[i * kJoints + held[c]] * dv[held[c]];
        x[r] = t;
      }
      block->solve(x);
      for (int r = 0; r < no; r++) dv[other[r]] = x[r];
    }
    for (int r = 0; r < nh; r++) {
      const int i = held[r];
      double t = 0.0;
      for (int j = 0; j < kJoints; j++) t += M[i * kJoints + j] * dv[j];
      p[i] = t;
    }
    int changed = 0;
    for (int i = 0; i < kJoints; i++) {
      const double u = dq_[i] + dv[i];
      int next = state[i];
      if (state[i] == kHeld) {
        if (p[i] < lo[i]) next = kLow;
        if (p[i] > hi[i]) next = kHigh;
      } else if ((state[i] == kLow && u < 0.0) || (state[i] == kHigh && u > 0.0)) {
        next = kHeld;
      }
      if (next != state[i]) {
        state[i] = next;
        changed = 1;
      }
    }
    if (!changed) return 1;
  }
  return 0;
}

void KaSimPuma560::enforceStops() {
  nBlocked_ = 0;
  int hit = 0;
  for (int i = 0; i < kJoints; i++) {
    if (q_[i] < lower_[i]) {
      q_[i] = lower_[i];
      if (dq_[i] < 0.0) hit = 1;
    } else if (q_[i] > upper_[i]) {
      q_[i] = upper_[i];
      if (dq_[i] > 0.0) hit = 1;
    }
  }
  // The stops' impulse takes the joints that hit them to rest and, through
  // the inertia coupling, changes the others' velocities too; a joint that
  // already rests on its stop is held there as well, unless its stop would
  // have to pull.
  if (hit) {
    for (int i = 0; i < kJoints; i++)
      if ((q_[i] <= lower_[i] && dq_[i] <= 0.0) || (q_[i] >= upper_[i] && dq_[i] >= 0.0))
        blocked_[nBlocked_++] = i;
    if (inverseInertia(q_)) {
      holdPushing(dq_, dq_);
    } else {
      for (int r = 0; r < nBlocked_; r++) dq_[blocked_[r]] = 0.0;
    }
  }
  nBlocked_ = 0;
}

// Sensor frame, its velocity and acceleration, and the joint torques of the
// wrist load, at the present state. h is the time since the last update
// (0: no acceleration estimate).
KA_SIM_HOT void KaSimPuma560::updateSensor(double h) {
  if (!flag_) return;
  double p[3], J[6 * kJoints];
  dynamics_->setPosition(q_);
  dynamics_->wrist(rot_, p, J);

  double twist[6];
  for (int r = 0; r < 6; r++) {
    double v = 0.0;
    for (int c = 0; c < kJoints; c++) v += J[r * kJoints + c] * dq_[c];
    twist[r] = v;
  }
  for (int r = 0; r < 6; r++) {
    if (h > 0.0) accel_[r] = (twist[r] - twist_[r]) / h;
    twist_[r] = twist[r];
  }

  // The wrist load in the base frame, then through J^T to the joints.
  float w[6];
  sensorWrench(w);
  if (w[0] == 0.0f && w[1] == 0.0f && w[2] == 0.0f && w[3] == 0.0f && w[4] == 0.0f && w[5] == 0.0f) {
    for (int c = 0; c < kJoints; c++) loadTau_[c] = 0.0;  // nothing on the wrist
    return;
  }
  double wb[6];
  for (int r = 0; r < 3; r++) {
    wb[r] = rot_[3 * r] * w[0] + rot_[3 * r + 1] * w[1] + rot_[3 * r + 2] * w[2];
    wb[3 + r] = rot_[3 * r] * w[3] + rot_[3 * r + 1] * w[4] + rot_[3 * r + 2] * w[5];
  }
  for (int c = 0; c < kJoints; c++) {
    double t = 0.0;
    for (int r = 0; r < 6; r++) t += J[r * kJoints + c] * wb[r];
    loadTau_[c] = t;
  }
}

void KaSimPuma560::step(double, double dt) {
  if (dt <= 0.0) return;
  if (!flag_ || brakes_) {
    for (int i = 0; i < kJoints; i++) dq_[i] = ddq_[i] = 0.0;
    updateSensor(dt);
    return;
  }
  int n = (int)ceil(dt / kInternalStep - 1e-9);
  if (n < 1) n = 1;
  const double h = dt / n;
  for (int k = 0; k < n; k++) {
    double q0[kJoints], dq0[kJoints];
    for (int i = 0; i < kJoints; i++) {
      q0[i] = q_[i];
      dq0[i] = dq_[i];
    }
    integrate(h);
    if (friction_) applyFriction(q0, dq0, h);
    enforceStops();
    updateSensor(h);
  }
}
