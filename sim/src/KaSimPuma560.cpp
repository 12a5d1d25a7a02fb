#include "sim/KaSimPuma560.h"

#include <math.h>
#include <unistd.h>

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
      nBlocked_(0),
      minv_() {
  robot_.reset(new KaRobot(kJoints, paramFile ? paramFile : defaultParamFile(), 1, 0));
  dynamics_.reset(new KaSimArmDynamics(*robot_));
  flag_ = dynamics_->flag();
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

void KaSimPuma560::derivative(const double* q, const double* dq, double* ddq, bool keepFactor) {
  double M[kJoints * kJoints], bias[kJoints];
  dynamics_->setPosition(q);
  dynamics_->inertia(M);
  dynamics_->bias(dq, bias);
  for (int i = 0; i < kJoints; i++)
    ddq[i] = motorTau_[i] + disturbance_[i] + loadTau_[i] - bias[i] - dynamics_->viscous(i) * dq[i];
  KaSimCholesky factor;
  if (!factor.factor(M, kJoints, kJoints)) {
    for (int i = 0; i < kJoints; i++) ddq[i] = 0.0;
    return;
  }
  factor.solve(ddq);
  if (keepFactor) start_ = factor;
  // The inertia of the start of the internal step serves all its stages.
  if (nBlocked_ > 0) holdBlocked(ddq);
}

int KaSimPuma560::inverseInertia(const double* q) {
  double M[kJoints * kJoints];
  dynamics_->setPosition(q);
  dynamics_->inertia(M);
  KaSimCholesky f;
  if (!f.factor(M, kJoints, kJoints)) return 0;
  f.inverse(minv_, kJoints);
  return 1;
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
  start_.inverse(minv_, kJoints);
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

void KaSimPuma560::integrate(double h) {
  double k1v[kJoints], k1a[kJoints], k2v[kJoints], k2a[kJoints], k3v[kJoints], k3a[kJoints], k4v[kJoints],
      k4a[kJoints], qs[kJoints], dqs[kJoints];
  for (int i = 0; i < kJoints; i++) k1v[i] = dq_[i];
  // The first stage with every joint free finds the stops that hold; they
  // hold it and the later stages.
  nBlocked_ = 0;
  derivative(q_, dq_, k1a, true);
  findBlocked(k1a);
  for (int i = 0; i < kJoints; i++) {
    qs[i] = q_[i] + 0.5 * h * k1v[i];
    dqs[i] = k2v[i] = dq_[i] + 0.5 * h * k1a[i];
  }
  derivative(qs, dqs, k2a);
  for (int i = 0; i < kJoints; i++) {
    qs[i] = q_[i] + 0.5 * h * k2v[i];
    dqs[i] = k3v[i] = dq_[i] + 0.5 * h * k2a[i];
  }
  derivative(qs, dqs, k3a);
  for (int i = 0; i < kJoints; i++) {
    qs[i] = q_[i] + h * k3v[i];
    dqs[i] = k4v[i] = dq_[i] + h * k3a[i];
  }
  derivative(qs, dqs, k4a);
  for (int i = 0; i < kJoints; i++) {
    double dqNew = dq_[i] + h * (k1a[i] + 2.0 * k2a[i] + 2.0 * k3a[i] + k4a[i]) / 6.0;
    q_[i] += h * (k1v[i] + 2.0 * k2v[i] + 2.0 * k3v[i] + k4v[i]) / 6.0;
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
void KaSimPuma560::applyFriction(const double* q0, const double* dq0, double h) {
  double W[kJoints * kJoints];
  if (!start_.ok()) return;
  start_.inverse(W, kJoints);
  double lo[kJoints], hi[kJoints], p[kJoints], largest = 0.0;
  for (int i = 0; i < kJoints; i++) {
    const bool rest = dq0[i] == 0.0;
    lo[i] = -h * (rest ? dynamics_->breakaway(i, 1) : dynamics_->coulomb(i, 1));
    hi[i] = h * (rest ? dynamics_->breakaway(i, -1) : dynamics_->coulomb(i, -1));
    largest = fmax(largest, fmax(-lo[i], hi[i]));
    p[i] = 0.0;
  }
  if (largest <= 0.0) return;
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
    double dv = 0.0;
    for (int j = 0; j < kJoints; j++) dv += W[i * kJoints + j] * p[j];
    dq_[i] += dv;
    q_[i] += 0.5 * h * dv;
  }
  for (int i = 0; i < kJoints; i++) {
    if (p[i] <= lo[i] || p[i] >= hi[i]) continue;
    dq_[i] = 0.0;  // held by friction
    if (dq0[i] == 0.0) q_[i] = q0[i];
  }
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
void KaSimPuma560::updateSensor(double h) {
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
