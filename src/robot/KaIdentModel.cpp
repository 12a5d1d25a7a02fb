#include "robot/KaIdentModel.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>

#include <Eigen/Dense>

#include "robot/KaRobot.h"

namespace {

const double kGravity = 9.81;  // as the dynamics model has it

typedef Eigen::Matrix<double, 3, 3, Eigen::RowMajor> Mat3;
typedef Eigen::Vector3d Vec3;
// The wrench (force, then moment about the frame's origin) of the links
// beyond a joint, as a linear function of the links' inertial parameters.
typedef Eigen::Matrix<double, 6, 10 * KaIdentModel::kJoints> WrenchMap;

Mat3 skew(const Vec3& v) {
  Mat3 s;
  s << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
  return s;
}

// A twist written in single precision misses a right angle by some 1e-8
// rad, which makes combinations of parameters that the torques cannot tell
// apart barely distinguishable; the right angle it stands for is meant.
Mat3 rotX(double a) {
  double c = cos(a), s = sin(a);
  if (fabs(c) < 1e-6) c = 0, s = s > 0 ? 1 : -1;
  if (fabs(s) < 1e-6) s = 0, c = c > 0 ? 1 : -1;
  Mat3 r;
  r << 1, 0, 0, 0, c, -s, 0, s, c;
  return r;
}

Mat3 rotZ(double a) {
  Mat3 r;
  r << cos(a), -sin(a), 0, sin(a), cos(a), 0, 0, 0, 1;
  return r;
}

// I v as a function of (XX XY XZ YY YZ ZZ).
Eigen::Matrix<double, 3, 6> inertiaMap(const Vec3& v) {
  Eigen::Matrix<double, 3, 6> l;
  l << v.x(), v.y(), v.z(), 0, 0, 0,  //
      0, v.x(), 0, v.y(), v.z(), 0,   //
      0, 0, v.x(), 0, v.y(), v.z();
  return l;
}

const char* kLinkNames[KaIdentModel::kPerJoint] = {"XX", "XY", "XZ", "YY", "YZ", "ZZ",  "MX",
                                                   "MY", "MZ", "M",  "Ia", "Fv", "Fc+", "Fc-"};

// Adds a body (mass m, centre of mass r and inertia Ic about it, both in the
// joint frame) to the link parameters p (10 numbers).
void addBody(double m, const Vec3& r, const Mat3& Ic, double* p) {
  const Mat3 Io = Ic + m * (r.dot(r) * Mat3::Identity() - r * r.transpose());
  p[0] += Io(0, 0), p[1] += Io(0, 1), p[2] += Io(0, 2), p[3] += Io(1, 1), p[4] += Io(1, 2), p[5] += Io(2, 2);
  p[6] += m * r.x(), p[7] += m * r.y(), p[8] += m * r.z(), p[9] += m;
}

}  // namespace

KaIdentModel::KaIdentModel(const KaRobot& geometry, double c45, double c46, double c56) : flag_(0) {
  memset(coupling_, 0, sizeof coupling_);
  for (int i = 0; i < kJoints; i++) coupling_[i * kJoints + i] = 1.0;
  coupling_[4 * kJoints + 3] = c45;
  coupling_[5 * kJoints + 3] = c46;
  coupling_[5 * kJoints + 4] = c56;
  for (Fixed& f : fixed_) f = Fixed();
  memset(theta_, 0, sizeof theta_);
  memset(gravity_, 0, sizeof gravity_);
  if (geometry.flag() != 1 || geometry.noj() != kJoints || geometry.global().type != 0) return;
  for (int i = 0; i < kJoints; i++)
    if (geometry.link(i).type != 0) return;

  const KaRobotDynamicsParamGlobal& g = geometry.global();
  const KaQuaternion& hq = g.homeT.rotation();
  const Eigen::Quaterniond home(hq.w(), hq.v()[0], hq.v()[1], hq.v()[2]);
  Vec3 up = Vec3::Zero();
  up(g.axis) = 1.0;
  // Gravity in the base frame (the model's base translation does not matter).
  const Vec3 gBase = home.toRotationMatrix().transpose() * (-kGravity * up);
  for (int k = 0; k < 3; k++) gravity_[k] = gBase(k);

  Vec3 t = Vec3::Zero();  // the previous link's translation along and beside its axis
  for (int i = 0; i < kJoints; i++) {
    const KaRobotDynamicsParamDH& l = geometry.link(i);
    const Mat3 r = rotX(l.DH[0]);
    const Vec3 p = t + Vec3(l.DH[1], 0, 0);
    memcpy(fixed_[i].R, r.data(), sizeof fixed_[i].R);
    for (int k = 0; k < 3; k++) fixed_[i].p[k] = p(k);
    theta_[i] = l.DH[3];
    t = Vec3(l.offset[0], l.offset[1], l.offset[2] + l.DH[2]);
  }
  flag_ = 1;
}

void KaIdentModel::regressor(const double q[kJoints], const double dq[kJoints], const double ddq[kJoints],
                             double* Yout) const {
  Eigen::Map<Eigen::Matrix<double, kJoints, kFull, Eigen::RowMajor>> Y(Yout);
  Y.setZero();
  if (!flag_) return;

  // Forward: velocities and accelerations of every joint frame, each in its
  // own frame; gravity as an upward acceleration of the base.
  Mat3 R[kJoints];
  Vec3 p[kJoints];
  Eigen::Matrix<double, 6, 10> A[kJoints];
  Vec3 w = Vec3::Zero(), dw = Vec3::Zero(), a = -Vec3(gravity_[0], gravity_[1], gravity_[2]);
  const Vec3 z(0, 0, 1);
  for (int i = 0; i < kJoints; i++) {
    R[i] = Eigen::Map<const Mat3>(fixed_[i].R) * rotZ(q[i] + theta_[i]);
    p[i] = Vec3(fixed_[i].p[0], fixed_[i].p[1], fixed_[i].p[2]);
    const Mat3 Rt = R[i].transpose();
    const Vec3 aNew = Rt * (a + dw.cross(p[i]) + w.cross(w.cross(p[i])));
    const Vec3 wIn = Rt * w;
    w = wIn + dq[i] * z;
    dw = Rt * dw + wIn.cross(dq[i] * z) + ddq[i] * z;
    a = aNew;
    // The link's wrench about its frame's origin, linear in its parameters.
    Eigen::Matrix<double, 6, 10>& Ai = A[i];
    Ai.setZero();
    Ai.block<3, 3>(0, 6) = skew(dw) + skew(w) * skew(w);
    Ai.block<3, 1>(0, 9) = a;
    Ai.block<3, 6>(3, 0) = inertiaMap(dw) + skew(w) * inertiaMap(w);
    Ai.block<3, 3>(3, 6) = -skew(a);
  }

  // Backward: the wrench on each joint from every link beyond it.
  WrenchMap F = WrenchMap::Zero();
  for (int i = kJoints - 1; i >= 0; i--) {
    if (i < kJoints - 1) {
      // From frame i+1 into frame i.
      const Mat3& Rn = R[i + 1];
      WrenchMap G;
      G.topRows<3>() = Rn * F.topRows<3>();
      G.bottomRows<3>() = Rn * F.bottomRows<3>() + skew(p[i + 1]) * G.topRows<3>();
      F = G;
    }
    F.block<6, 10>(0, 10 * i) += A[i];
    for (int j = i; j < kJoints; j++)
      for (int k = 0; k < 10; k++) Y(i, kPerJoint * j + k) = F(5, 10 * j + k);
  }

  // Rotors through the gear train, and friction.
  Eigen::Map<const Eigen::Matrix<double, kJoints, kJoints, Eigen::RowMajor>> T(coupling_);
  Eigen::Map<const Eigen::Matrix<double, kJoints, 1>> acc(ddq);
  for (int k = 0; k < kJoints; k++) {
    const double motorAcc = T.row(k).dot(acc);
    for (int i = 0; i < kJoints; i++) Y(i, kPerJoint * k + IA) = T(k, i) * motorAcc;
  }
  for (int i = 0; i < kJoints; i++) {
    Y(i, kPerJoint * i + FV) = dq[i];
    Y(i, kPerJoint * i + FCP) = dq[i] > 0 ? 1.0 : 0.0;
    Y(i, kPerJoint * i + FCM) = dq[i] < 0 ? -1.0 : 0.0;
  }
}

void KaIdentModel::parametersOf(const KaRobot& model, double p[kFull]) {
  memset(p, 0, sizeof(double) * kFull);
  if (model.noj() != kJoints) return;
  for (int i = 0; i < kJoints; i++) {
    const KaRobotDynamicsParamDH& l = model.link(i);
    double* pi = p + kPerJoint * i;
    // The link frame sits d and offset beyond the joint frame, unrotated.
    const Vec3 t(l.offset[0], l.offset[1], l.offset[2] + l.DH[2]);
    Mat3 Ic = Mat3::Zero();
    Ic.diagonal() << l.Ixx, l.Iyy, l.Izz;
    addBody(l.mass, t + Vec3(l.com[0], l.com[1], l.com[2]), Ic, pi);
    if (i == kJoints - 1 && model.global().mass > 0) {
      const KaRobotDynamicsParamGlobal& g = model.global();
      Mat3 Il = Mat3::Zero();
      Il.diagonal() << g.inertia[0], g.inertia[1], g.inertia[2];
      addBody(g.mass, t + Vec3(g.com[0], g.com[1], g.com[2]), Il, pi);
    }
    pi[IA] = l.Imotor;
    pi[FV] = l.viscousFriction;
    pi[FCP] = l.coulombPlus;
    pi[FCM] = l.coulombMinus;
  }
}

int KaIdentModel::parametersOfFile(const char* paramFile, double p[kFull]) {
  KaRobot model(kJoints, paramFile, 1, 0);
  if (model.flag() != 1) return 0;
  parametersOf(model, p);
  return 1;
}

std::string KaIdentModel::parameterName(int k) {
  if (k < 0 || k >= kFull) return "?";
  return std::string(kLinkNames[k % kPerJoint]) + std::to_string(k / kPerJoint + 1);
}

int KaIdentModel::reduce(int samples, unsigned seed) {
  independent_.clear();
  P_.clear();
  if (!flag_ || samples < 10) return 0;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> angle(-M_PI, M_PI), rate(-2.0, 2.0), accel(-5.0, 5.0);
  Eigen::MatrixXd W((Eigen::Index)samples * kJoints, kFull);
  Eigen::Matrix<double, kJoints, kFull, Eigen::RowMajor> Y;
  for (int s = 0; s < samples; s++) {
    double q[kJoints], dq[kJoints], ddq[kJoints];
    for (int i = 0; i < kJoints; i++) q[i] = angle(gen), dq[i] = rate(gen), ddq[i] = accel(gen);
    regressor(q, dq, ddq, Y.data());
    W.block(s * kJoints, 0, kJoints, kFull) = Y;
  }
  // Columns in order of preference: a column joins the base when it adds to
  // the span of those taken before it. Friction first, then the links from
  // the base outwards, so that what the torques cannot tell apart gathers on
  // the inner links' parameters (a link's YY, MZ and M last, as they are the
  // ones that regroup onto the link before).
  std::vector<int> order;
  for (int i = 0; i < kJoints; i++)
    for (int k = FV; k <= FCM; k++) order.push_back(kPerJoint * i + k);
  for (int i = 0; i < kJoints; i++)
    for (int k : {ZZ, XX, XY, XZ, YZ, MX, MY, IA, YY, MZ, M}) order.push_back(kPerJoint * i + k);
  double largest = 0;
  for (int c = 0; c < kFull; c++) largest = fmax(largest, W.col(c).norm());
  Eigen::MatrixXd basis(W.rows(), 0);
  std::vector<int> dependent;
  for (int c : order) {
    Eigen::VectorXd v = W.col(c);
    const double n0 = v.norm();
    // A column that is zero but for rounding has no effect at all.
    if (n0 <= 1e-10 * largest) {
      dependent.push_back(c);
      continue;
    }
    for (int pass = 0; pass < 2; pass++) v -= basis * (basis.transpose() * v);
    if (v.norm() > 1e-7 * n0) {
      basis.conservativeResize(Eigen::NoChange, basis.cols() + 1);
      basis.col(basis.cols() - 1) = v / v.norm();
      independent_.push_back(c);
    } else {
      dependent.push_back(c);
    }
  }
  // Each dependent column as a combination of the independent ones.
  const int nb = (int)independent_.size();
  Eigen::MatrixXd WI(W.rows(), nb);
  for (int b = 0; b < nb; b++) WI.col(b) = W.col(independent_[b]);
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(WI);
  P_.assign((size_t)nb * kFull, 0.0);
  for (int b = 0; b < nb; b++) P_[(size_t)b * kFull + independent_[b]] = 1.0;
  for (int c : dependent) {
    const Eigen::VectorXd k = qr.solve(W.col(c));
    for (int b = 0; b < nb; b++) {
      double v = k(b);
      if (fabs(v) < 1e-9) v = 0.0;
      // The gear train's and the geometry's numbers come out to rounding:
      // keep them exactly where they are whole.
      if (fabs(v - round(v)) < 1e-9) v = round(v);
      P_[(size_t)b * kFull + c] = v;
    }
  }
  return nb;
}

void KaIdentModel::baseRegressor(const double q[kJoints], const double dq[kJoints], const double ddq[kJoints],
                                 double* Yb) const {
  double Y[kJoints * kFull];
  regressor(q, dq, ddq, Y);
  const int nb = baseCount();
  for (int i = 0; i < kJoints; i++)
    for (int b = 0; b < nb; b++) Yb[i * nb + b] = Y[i * kFull + independent_[b]];
}

void KaIdentModel::baseOf(const double p[kFull], double* beta) const {
  for (int b = 0; b < baseCount(); b++) {
    double s = 0.0;
    for (int c = 0; c < kFull; c++) s += P_[(size_t)b * kFull + c] * p[c];
    beta[b] = s;
  }
}

std::string KaIdentModel::baseExpression(int b) const {
  std::string s = parameterName(independent_[b]);
  char buf[64];
  for (int c = 0; c < kFull; c++) {
    const double v = P_[(size_t)b * kFull + c];
    if (c == independent_[b] || v == 0.0) continue;
    if (v == 1.0)
      snprintf(buf, sizeof buf, " + %s", parameterName(c).c_str());
    else if (v == -1.0)
      snprintf(buf, sizeof buf, " - %s", parameterName(c).c_str());
    else
      snprintf(buf, sizeof buf, " %c %.6g %s", v < 0 ? '-' : '+', fabs(v), parameterName(c).c_str());
    s += buf;
  }
  return s;
}
