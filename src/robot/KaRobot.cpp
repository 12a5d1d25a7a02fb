#include "robot/KaRobot.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <kdl/chain.hpp>
#include <kdl/chaindynparam.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/frames.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/jntspaceinertiamatrix.hpp>
#include <kdl/rigidbodyinertia.hpp>
#include <kdl/segment.hpp>

namespace {

const double KA_GRAVITY = 9.81;

KDL::Frame toKdl(const KaTransform& t)
{
  const KaQuaternion& r = t.rotation();
  const KaVector3 v = r.v();
  return KDL::Frame(KDL::Rotation::Quaternion(v[0], v[1], v[2], r.w()),
                    KDL::Vector(t.translation()[0], t.translation()[1], t.translation()[2]));
}

void toKa(const KDL::Frame& f, KaTransform& t)
{
  double x, y, z, w;
  f.M.GetQuaternion(x, y, z, w);
  t.rotation().values((float)w, (float)x, (float)y, (float)z);
  t.translation().values((float)f.p.x(), (float)f.p.y(), (float)f.p.z());
}

// One token of the parameter file with the line it came from.
struct Token {
  std::string text;
  int line;
};

}  // namespace

struct KaRobotKdl {
  KDL::Chain chain;
  std::vector<KDL::Frame> tipToLink;  // link frame seen from its segment's tip
  KDL::ChainDynParam* dyn = nullptr;
  KDL::ChainIdSolver_RNE* rne = nullptr;
  KDL::ChainJntToJacSolver* jac = nullptr;
  KDL::JntArray q, dq, ddq, tau, zero;
  KDL::Wrenches fext;
  // The four scratch matrices: the rigid-body inertia, the system actually
  // solved by the forward dynamics, its factorisation and the Jacobian.
  KDL::JntSpaceInertiaMatrix H;
  Eigen::MatrixXd A;
  Eigen::LDLT<Eigen::MatrixXd> factor;
  KDL::Jacobian J;
  Eigen::VectorXd rhs, x;
  std::vector<double> available, fric;
  std::vector<int> stuck;

  explicit KaRobotKdl(int n)
      : q(n), dq(n), ddq(n), tau(n), zero(n), H(n), A(n, n), factor(n), J(n),
        rhs(n), x(n), available(n), fric(n), stuck(n) {}
  ~KaRobotKdl()
  {
    delete dyn;
    delete rne;
    delete jac;
  }
};

KaRobot::KaRobot(int noj)
    : flag_(0), id_(0), noj_(noj), dynamicsType_(0), links_(nullptr), fs_(nullptr),
      tau_(nullptr), ddqDesired_(nullptr), jointState_(nullptr), kdl_(nullptr)
{
  assert(noj > 0);
  allocate();
}

KaRobot::KaRobot(int noj, const char* paramFile, int dynamicsType, int id)
    : flag_(0), id_(id), noj_(noj), dynamicsType_(dynamicsType), links_(nullptr), fs_(nullptr),
      tau_(nullptr), ddqDesired_(nullptr), jointState_(nullptr), kdl_(nullptr)
{
  assert(noj > 0);
  allocate();
  if (!readParameters(paramFile)) return;
  if (!buildChain()) return;
  flag_ = 1;
  updateTransform();
}

KaRobot::~KaRobot()
{
  delete kdl_;
  delete jointState_;
  delete[] ddqDesired_;
  delete[] tau_;
  delete[] fs_;
  delete[] links_;
}

void KaRobot::allocate()
{
  links_ = new KaRobotDynamicsParamDH[noj_]();
  fs_ = new KaTransform[noj_];
  tau_ = new float[noj_];
  ddqDesired_ = new float[noj_];
  for (int i = 0; i < noj_; i++) tau_[i] = ddqDesired_[i] = 0.0f;
  jointState_ = new KaJointState(noj_);
  object_.id = 0;
  object_.type = 0;
  object_.axis = 2;
  object_.mass = 0.0f;
  object_.qMin = object_.qMax = 0.0f;
}

const KaTransform& KaRobot::linkTransform(int i) const
{
  assert(i>=0 && i<noj_);
  return fs_[i];
}

const KaRobotDynamicsParamDH& KaRobot::link(int i) const
{
  assert(i>=0 && i<noj_);
  return links_[i];
}

int KaRobot::readParameters(const char* paramFile)
{
  FILE* f = fopen(paramFile, "r");
  if (f == nullptr) {
    fprintf(stderr, "KaRobot: %s: can't open the parameter file\n", paramFile);
    return 0;
  }
  std::vector<Token> tokens;
  char buf[1024];
  int line = 0;
  std::string text;
  while (fgets(buf, sizeof buf, f) != nullptr) {
    text += buf;
    if (text.empty() || text.back() != '\n') {
      if (!feof(f)) continue;  // a line longer than the buffer
    }
    line++;
    size_t hash = text.find('#');
    if (hash != std::string::npos) text.resize(hash);
    size_t pos = 0;
    while (true) {
      pos = text.find_first_not_of(" \t\r\n", pos);
      if (pos == std::string::npos) break;
      size_t end = text.find_first_of(" \t\r\n", pos);
      tokens.push_back({text.substr(pos, end == std::string::npos ? std::string::npos : end - pos), line});
      pos = end;
    }
    text.clear();
  }
  fclose(f);

  size_t t = 0;
  int lastLine = line > 0 ? line : 1;
  int error = 0;
  auto fail = [&](int at, const char* what) {
    fprintf(stderr, "KaRobot: %s:%d: %s\n", paramFile, at, what);
    error = 1;
    return 0;
  };
  auto number = [&](double& v) {
    if (t >= tokens.size()) return fail(lastLine, "the file ends inside a record");
    const Token& tok = tokens[t];
    char* end = nullptr;
    v = strtod(tok.text.c_str(), &end);
    if (end == tok.text.c_str() || *end != '\0' || !isfinite(v)) {
      std::string m = "'" + tok.text + "' is not a number";
      return fail(tok.line, m.c_str());
    }
    t++;
    return 1;
  };
  auto integer = [&](int& v) {
    double d;
    int at = t < tokens.size() ? tokens[t].line : lastLine;
    if (!number(d)) return 0;
    if (d != floor(d) || fabs(d) > 1e9) return fail(at, "expected a whole number");
    v = (int)d;
    return 1;
  };
  auto real = [&](float& v) {
    double d;
    if (!number(d)) return 0;
    v = (float)d;
    return 1;
  };
  auto vec3 = [&](KaVector3& v) { return real(v[0]) && real(v[1]) && real(v[2]); };

  int links = 0, globals = 0;
  while (t < tokens.size() && !error) {
    const Token& key = tokens[t++];
    if (key.text == "link") {
      if (links == noj_) return fail(key.line, "more link records than the arm has joints");
      KaRobotDynamicsParamDH& p = links_[links];
      if (!(integer(p.id) && integer(p.type) && real(p.DH[0]) && real(p.DH[1]) && real(p.DH[2]) &&
            real(p.DH[3]) && real(p.mass) && vec3(p.com) && real(p.Ixx) && real(p.Iyy) && real(p.Izz) &&
            real(p.Imotor) && real(p.viscousFriction) && real(p.dynamicCoulombFriction) &&
            real(p.staticCoulombFriction) && real(p.qMin) && real(p.qMax) && vec3(p.offset)))
        return 0;
      if (p.id != links + 1) return fail(key.line, "link records must be numbered 1, 2, ... in chain order");
      if (p.type != 0 && p.type != 1) return fail(key.line, "joint type must be 0 (revolute) or 1 (prismatic)");
      if (p.mass < 0 || p.Ixx < 0 || p.Iyy < 0 || p.Izz < 0 || p.Imotor < 0)
        return fail(key.line, "mass and inertias must not be negative");
      if (p.viscousFriction < 0 || p.dynamicCoulombFriction < 0 || p.staticCoulombFriction < 0)
        return fail(key.line, "friction must not be negative");
      if (p.qMin > p.qMax) return fail(key.line, "qMin is above qMax");
      links++;
    } else if (key.text == "global") {
      if (globals == 1) return fail(key.line, "a second global record");
      KaRobotDynamicsParamGlobal& g = object_;
      float x, y, z, qw, qx, qy, qz;
      if (!(integer(g.id) && integer(g.type) && integer(g.axis) && real(x) && real(y) && real(z) &&
            real(qw) && real(qx) && real(qy) && real(qz) && vec3(g.com) && real(g.mass) &&
            vec3(g.inertia) && real(g.qMin) && real(g.qMax)))
        return 0;
      if (g.type != 0 && g.type != 1) return fail(key.line, "DH convention must be 0 (modified) or 1 (standard)");
      if (g.axis < 0 || g.axis > 2) return fail(key.line, "up axis must be 0, 1 or 2");
      float norm = sqrtf(qw * qw + qx * qx + qy * qy + qz * qz);
      if (norm < 1e-6f) return fail(key.line, "the base rotation quaternion is zero");
      g.homeT.rotation().values(qw / norm, qx / norm, qy / norm, qz / norm);
      g.homeT.translation().values(x, y, z);
      if (g.mass < 0 || g.inertia[0] < 0 || g.inertia[1] < 0 || g.inertia[2] < 0)
        return fail(key.line, "mass and inertias must not be negative");
      globals++;
    } else {
      std::string m = "unknown record '" + key.text + "' (expected link or global)";
      return fail(key.line, m.c_str());
    }
  }
  if (error) return 0;
  if (globals == 0) return fail(lastLine, "no global record");
  if (links < noj_) {
    std::string m = "only " + std::to_string(links) + " link records for " + std::to_string(noj_) + " joints";
    return fail(lastLine, m.c_str());
  }
  base_ = object_.homeT;
  return 1;
}

int KaRobot::buildChain()
{
  kdl_ = new KaRobotKdl(noj_);
  KaRobotKdl& k = *kdl_;
  const bool modified = object_.type == 0;

  auto nextLink = [&](int i) {
    if (!modified || i + 1 >= noj_) return KDL::Frame::Identity();
    return KDL::Frame(KDL::Rotation::RotX(links_[i + 1].DH[0]), KDL::Vector(links_[i + 1].DH[1], 0, 0));
  };

  KDL::Frame base = toKdl(base_);
  if (modified)
    base = base * KDL::Frame(KDL::Rotation::RotX(links_[0].DH[0]), KDL::Vector(links_[0].DH[1], 0, 0));
  k.chain.addSegment(KDL::Segment("base", KDL::Joint(KDL::Joint::Fixed), base));

  for (int i = 0; i < noj_; i++) {
    const KaRobotDynamicsParamDH& p = links_[i];
    const double alpha = p.DH[0], a = p.DH[1], d = p.DH[2], theta = p.DH[3];
    const KDL::Frame offset(KDL::Vector(p.offset[0], p.offset[1], p.offset[2]));
    KDL::Joint joint;
    KDL::Frame toLink;  // from the moved joint to the link frame
    if (p.type == 0) {
      joint = KDL::Joint(KDL::Joint::RotZ, 1.0, theta);
      toLink = KDL::Frame(KDL::Vector(0, 0, d));
    } else {
      joint = KDL::Joint(KDL::Joint::TransZ, 1.0, d);
      toLink = KDL::Frame(KDL::Rotation::RotZ(theta));
    }
    if (!modified) toLink = toLink * KDL::Frame(KDL::Vector(a, 0, 0)) * KDL::Frame(KDL::Rotation::RotX(alpha));
    toLink = toLink * offset;
    const KDL::Frame linkToTip = nextLink(i);

    KDL::RigidBodyInertia body(p.mass, KDL::Vector(p.com[0], p.com[1], p.com[2]),
                               KDL::RotationalInertia(p.Ixx, p.Iyy, p.Izz, 0, 0, 0));
    if (i == noj_ - 1 && object_.mass > 0)
      body = body + KDL::RigidBodyInertia(
                        object_.mass, KDL::Vector(object_.com[0], object_.com[1], object_.com[2]),
                        KDL::RotationalInertia(object_.inertia[0], object_.inertia[1], object_.inertia[2], 0, 0, 0));
    const KDL::Frame tipToLink = linkToTip.Inverse();
    k.chain.addSegment(KDL::Segment(joint, toLink * linkToTip, tipToLink * body));
    k.tipToLink.push_back(tipToLink);
  }

  KDL::Vector g(0, 0, 0);
  g(object_.axis) = -KA_GRAVITY;
  k.dyn = new KDL::ChainDynParam(k.chain, g);
  k.rne = new KDL::ChainIdSolver_RNE(k.chain, g);
  k.jac = new KDL::ChainJntToJacSolver(k.chain);
  k.fext.assign(k.chain.getNrOfSegments(), KDL::Wrench::Zero());
  SetToZero(k.zero);
  return 1;
}

void KaRobot::updateTransform()
{
  if (!flag_) return;
  const float* q = jointState_->q();
  KDL::Frame f = kdl_->chain.getSegment(0).pose(0.0);
  for (int i = 0; i < noj_; i++) {
    f = f * kdl_->chain.getSegment(i + 1).pose(q[i]);
    toKa(f * kdl_->tipToLink[i], fs_[i]);
  }
  ee_ = fs_[noj_ - 1];
}

void KaRobot::friction(const double* available, double* f, int* stuck) const
{
  const float* dq = jointState_->dq();
  for (int i = 0; i < noj_; i++) {
    const KaRobotDynamicsParamDH& p = links_[i];
    stuck[i] = 0;
    f[i] = 0.0;
    if (dynamicsType_ != 1) continue;
    if (fabsf(dq[i]) >= KA_ROBOT_REST_VELOCITY) {
      f[i] = -p.viscousFriction * dq[i] - (dq[i] > 0 ? p.dynamicCoulombFriction : -p.dynamicCoulombFriction);
    } else {
      const double breakaway = fmax(p.staticCoulombFriction, p.dynamicCoulombFriction);
      if (breakaway > 0 && fabs(available[i]) <= breakaway) {
        stuck[i] = 1;
        f[i] = -available[i];
      } else if (available[i] != 0.0) {
        f[i] = available[i] > 0 ? -p.dynamicCoulombFriction : p.dynamicCoulombFriction;
      }
    }
  }
}

void KaRobot::fwdDynamics()
{
  float* ddq = jointState_->ddq();
  if (!flag_) {
    for (int i = 0; i < noj_; i++) ddq[i] = 0.0f;
    return;
  }
  KaRobotKdl& k = *kdl_;
  const float* q = jointState_->q();
  const float* dq = jointState_->dq();
  for (int i = 0; i < noj_; i++) {
    k.q(i) = q[i];
    k.dq(i) = dq[i];
  }
  k.dyn->JntToMass(k.q, k.H);
  // Coriolis, centrifugal and gravity torques together.
  k.rne->CartToJnt(k.q, k.dq, k.zero, k.fext, k.tau);
  for (int i = 0; i < noj_; i++) k.available[i] = tau_[i] - k.tau(i);
  friction(k.available.data(), k.fric.data(), k.stuck.data());

  k.A = k.H.data;
  for (int i = 0; i < noj_; i++) {
    k.A(i, i) += links_[i].Imotor;
    k.rhs(i) = k.available[i] + k.fric[i];
  }
  // A joint held by static friction does not accelerate: its row and column
  // leave the system.
  for (int i = 0; i < noj_; i++) {
    if (!k.stuck[i]) continue;
    k.A.row(i).setZero();
    k.A.col(i).setZero();
    k.A(i, i) = 1.0;
    k.rhs(i) = 0.0;
  }
  k.factor.compute(k.A);
  k.x = k.factor.solve(k.rhs);
  for (int i = 0; i < noj_; i++) ddq[i] = (float)k.x(i);
}

void KaRobot::invDynamics()
{
  if (!flag_) {
    for (int i = 0; i < noj_; i++) tau_[i] = 0.0f;
    return;
  }
  KaRobotKdl& k = *kdl_;
  const float* q = jointState_->q();
  const float* dq = jointState_->dq();
  for (int i = 0; i < noj_; i++) {
    k.q(i) = q[i];
    k.dq(i) = dq[i];
    k.ddq(i) = ddqDesired_[i];
  }
  k.rne->CartToJnt(k.q, k.dq, k.ddq, k.fext, k.tau);
  for (int i = 0; i < noj_; i++) k.tau(i) += links_[i].Imotor * ddqDesired_[i];

  if (dynamicsType_ == 1) {
    // A joint at rest is set moving by the inertial torque its acceleration
    // needs; friction then opposes that torque.
    int atRest = 0;
    for (int i = 0; i < noj_; i++) atRest |= fabsf(dq[i]) < KA_ROBOT_REST_VELOCITY;
    if (atRest) {
      k.dyn->JntToMass(k.q, k.H);
      for (int i = 0; i < noj_; i++) k.H(i, i) += links_[i].Imotor;
      k.x = k.H.data * k.ddq.data;
    }
    for (int i = 0; i < noj_; i++) {
      const KaRobotDynamicsParamDH& p = links_[i];
      double f = 0.0;
      if (fabsf(dq[i]) >= KA_ROBOT_REST_VELOCITY)
        f = p.viscousFriction * dq[i] + (dq[i] > 0 ? p.dynamicCoulombFriction : -p.dynamicCoulombFriction);
      else if (k.x(i) != 0.0)
        f = k.x(i) > 0 ? p.dynamicCoulombFriction : -p.dynamicCoulombFriction;
      k.tau(i) += f;
    }
  }
  for (int i = 0; i < noj_; i++) tau_[i] = (float)k.tau(i);
}

int KaRobot::inertiaMatrix(float* M)
{
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  for (int i = 0; i < noj_; i++) k.q(i) = jointState_->q()[i];
  k.dyn->JntToMass(k.q, k.H);
  for (int i = 0; i < noj_; i++)
    for (int j = 0; j < noj_; j++) M[i * noj_ + j] = (float)(k.H(i, j) + (i == j ? links_[i].Imotor : 0.0));
  return 1;
}

int KaRobot::gravity(float* G)
{
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  for (int i = 0; i < noj_; i++) k.q(i) = jointState_->q()[i];
  k.dyn->JntToGravity(k.q, k.tau);
  for (int i = 0; i < noj_; i++) G[i] = (float)k.tau(i);
  return 1;
}

int KaRobot::jacobian(float* J)
{
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  for (int i = 0; i < noj_; i++) k.q(i) = jointState_->q()[i];
  k.jac->JntToJac(k.q, k.J);
  for (int r = 0; r < 6; r++)
    for (int j = 0; j < noj_; j++) J[r * noj_ + j] = (float)k.J(r, j);
  return 1;
}
