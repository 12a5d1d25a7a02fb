#include "robot/KaRobot.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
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

const double kGravity = 9.81;

KDL::Frame toKdl(const KaTransform& t) {
  const KaQuaternion& r = t.rotation();
  const KaVector3 v = r.v();
  return KDL::Frame(KDL::Rotation::Quaternion(v[0], v[1], v[2], r.w()),
                    KDL::Vector(t.translation()[0], t.translation()[1], t.translation()[2]));
}

void toKa(const KDL::Frame& f, KaTransform& t) {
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

// Splits the parameter file into whitespace-separated tokens, each with its
// line number; '#' starts a comment to the end of the line. Sets `lines` to
// the number of lines read. 0 when the file cannot be opened.
int tokenize(const char* paramFile, std::vector<Token>& tokens, int& lines) {
  FILE* f = fopen(paramFile, "r");
  if (f == nullptr) return 0;
  char buf[1024];
  lines = 0;
  std::string text;
  while (fgets(buf, sizeof buf, f) != nullptr) {
    text += buf;
    if (text.empty() || text.back() != '\n') {
      if (!feof(f)) continue;  // a line longer than the buffer
    }
    lines++;
    size_t hash = text.find('#');
    if (hash != std::string::npos) text.resize(hash);
    size_t pos = 0;
    while (true) {
      pos = text.find_first_not_of(" \t\r\n", pos);
      if (pos == std::string::npos) break;
      size_t end = text.find_first_of(" \t\r\n", pos);
      tokens.push_back({text.substr(pos, end == std::string::npos ? std::string::npos : end - pos), lines});
      pos = end;
    }
    text.clear();
  }
  fclose(f);
  return 1;
}

// Takes the tokens of a parameter file in order and converts the numbers of
// a record. Every reader returns 1, or reports the first error (file and
// line on stderr) and returns 0.
class ParamReader {
public:
  ParamReader(const char* paramFile, const std::vector<Token>& tokens, int lines)
      : file_(paramFile), tokens_(tokens), lastLine_(lines > 0 ? lines : 1) {}

  bool atEnd() const { return next_ >= tokens_.size(); }
  // The next token starts a number (a keyword does not).
  bool numberNext() const {
    if (atEnd()) return false;
    const char* text = tokens_[next_].text.c_str();
    char* end = nullptr;
    (void)strtod(text, &end);
    return end != text;
  }
  const Token& take() { return tokens_[next_++]; }
  int lastLine() const { return lastLine_; }

  int fail(int line, const std::string& what) const {
    fprintf(stderr, "KaRobot: %s:%d: %s\n", file_, line, what.c_str());
    return 0;
  }

  int number(double& v) {
    if (atEnd()) return fail(lastLine_, "the file ends inside a record");
    const Token& tok = tokens_[next_];
    char* end = nullptr;
    v = strtod(tok.text.c_str(), &end);
    if (end == tok.text.c_str() || *end != '\0' || !isfinite(v))
      return fail(tok.line, "'" + tok.text + "' is not a number");
    next_++;
    return 1;
  }

  int integer(int& v) {
    double d;
    const int at = atEnd() ? lastLine_ : tokens_[next_].line;
    if (!number(d)) return 0;
    if (d != floor(d) || fabs(d) > 1e9) return fail(at, "expected a whole number");
    v = (int)d;
    return 1;
  }

  int real(float& v) {
    double d;
    const int at = atEnd() ? lastLine_ : tokens_[next_].line;
    if (!number(d)) return 0;
    v = (float)d;
    if (!isfinite(v)) return fail(at, "'" + tokens_[next_ - 1].text + "' is out of range");
    return 1;
  }

  int vec3(KaVector3& v) { return real(v[0]) && real(v[1]) && real(v[2]); }

private:
  const char* file_;
  const std::vector<Token>& tokens_;
  size_t next_ = 0;
  const int lastLine_;
};

// The numbers of a link record (its keyword at line `at` already taken),
// checked; `id` is the number the record must carry.
int readLinkRecord(ParamReader& in, int at, int id, KaRobotDynamicsParamDH& p) {
  if (!(in.integer(p.id) && in.integer(p.type) && in.real(p.DH[0]) && in.real(p.DH[1]) && in.real(p.DH[2]) &&
        in.real(p.DH[3]) && in.real(p.mass) && in.vec3(p.com) && in.real(p.Ixx) && in.real(p.Iyy) &&
        in.real(p.Izz) && in.real(p.Imotor) && in.real(p.viscousFriction) &&
        in.real(p.dynamicCoulombFriction) && in.real(p.staticCoulombFriction) && in.real(p.qMin) &&
        in.real(p.qMax) && in.vec3(p.offset)))
    return 0;
  // Coulomb friction per direction, when the record carries it.
  if (in.numberNext()) {
    if (!(in.real(p.coulombPlus) && in.real(p.coulombMinus) && in.real(p.staticPlus) &&
          in.real(p.staticMinus)))
      return 0;
  } else {
    p.coulombPlus = p.coulombMinus = p.dynamicCoulombFriction;
    p.staticPlus = p.staticMinus = p.staticCoulombFriction;
  }
  if (p.id != id) return in.fail(at, "link records must be numbered 1, 2, ... in chain order");
  if (p.type != 0 && p.type != 1) return in.fail(at, "joint type must be 0 (revolute) or 1 (prismatic)");
  if (p.mass < 0 || p.Ixx < 0 || p.Iyy < 0 || p.Izz < 0 || p.Imotor < 0)
    return in.fail(at, "mass and inertias must not be negative");
  if (p.viscousFriction < 0 || p.dynamicCoulombFriction < 0 || p.staticCoulombFriction < 0 ||
      p.coulombPlus < 0 || p.coulombMinus < 0 || p.staticPlus < 0 || p.staticMinus < 0)
    return in.fail(at, "friction must not be negative");
  if (p.qMin > p.qMax) return in.fail(at, "qMin is above qMax");
  return 1;
}

// The numbers of the global record (its keyword at line `at` already taken),
// checked; the base rotation is normalised.
int readGlobalRecord(ParamReader& in, int at, KaRobotDynamicsParamGlobal& g) {
  float x, y, z, qw, qx, qy, qz;
  if (!(in.integer(g.id) && in.integer(g.type) && in.integer(g.axis) && in.real(x) && in.real(y) &&
        in.real(z) && in.real(qw) && in.real(qx) && in.real(qy) && in.real(qz) && in.vec3(g.com) &&
        in.real(g.mass) && in.vec3(g.inertia) && in.real(g.qMin) && in.real(g.qMax)))
    return 0;
  if (g.type != 0 && g.type != 1) return in.fail(at, "DH convention must be 0 (modified) or 1 (standard)");
  if (g.axis < 0 || g.axis > 2) return in.fail(at, "up axis must be 0, 1 or 2");
  // In double: the squares of a large float quaternion overflow a float.
  const double norm = sqrt((double)qw * qw + (double)qx * qx + (double)qy * qy + (double)qz * qz);
  if (norm < 1e-6) return in.fail(at, "the base rotation quaternion is zero");
  g.homeT.rotation().values((float)(qw / norm), (float)(qx / norm), (float)(qy / norm), (float)(qz / norm));
  g.homeT.translation().values(x, y, z);
  if (g.mass < 0 || g.inertia[0] < 0 || g.inertia[1] < 0 || g.inertia[2] < 0)
    return in.fail(at, "mass and inertias must not be negative");
  return 1;
}

}  // namespace

struct KaRobotKdl {
  KDL::Chain chain;
  std::vector<KDL::Frame> tipToLink;  // link frame seen from its segment's tip
  // The solvers work on `chain`, so they are declared after it (and go first).
  std::unique_ptr<KDL::ChainDynParam> dyn;
  std::unique_ptr<KDL::ChainIdSolver_RNE> rne;
  std::unique_ptr<KDL::ChainJntToJacSolver> jac;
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
      : q(n),
        dq(n),
        ddq(n),
        tau(n),
        zero(n),
        H(n),
        A(n, n),
        factor(n),
        J(n),
        rhs(n),
        x(n),
        available(n),
        fric(n),
        stuck(n) {}
};

KaRobot::KaRobot(int noj) : flag_(0), id_(0), noj_(noj), dynamicsType_(0) {
  assert(noj > 0);
  allocate();
}

KaRobot::KaRobot(int noj, const char* paramFile, int dynamicsType, int id)
    : flag_(0), id_(id), noj_(noj), dynamicsType_(dynamicsType) {
  assert(noj > 0);
  allocate();
  if (!readParameters(paramFile)) return;
  if (!buildChain()) return;
  flag_ = 1;
  updateTransform();
}

KaRobot::~KaRobot() = default;

void KaRobot::allocate() {
  links_.assign(noj_, KaRobotDynamicsParamDH());
  fs_.resize(noj_);
  tau_.assign(noj_, 0.0f);
  ddqDesired_.assign(noj_, 0.0f);
  jointState_.reset(new KaJointState(noj_));
  object_.id = 0;
  object_.type = 0;
  object_.axis = 2;
  object_.mass = 0.0f;
  object_.qMin = object_.qMax = 0.0f;
}

const KaTransform& KaRobot::linkTransform(int i) const {
  assert(i>=0 && i<noj_);
  return fs_[i];
}

const KaRobotDynamicsParamDH& KaRobot::link(int i) const {
  assert(i>=0 && i<noj_);
  return links_[i];
}

int KaRobot::readParameters(const char* paramFile) {
  std::vector<Token> tokens;
  int lines = 0;
  if (!tokenize(paramFile, tokens, lines)) {
    fprintf(stderr, "KaRobot: %s: can't open the parameter file\n", paramFile);
    return 0;
  }
  ParamReader in(paramFile, tokens, lines);
  int links = 0, globals = 0;
  while (!in.atEnd()) {
    const Token& key = in.take();
    if (key.text == "link") {
      if (links == noj_) return in.fail(key.line, "more link records than the arm has joints");
      if (!readLinkRecord(in, key.line, links + 1, links_[links])) return 0;
      links++;
    } else if (key.text == "global") {
      if (globals == 1) return in.fail(key.line, "a second global record");
      if (!readGlobalRecord(in, key.line, object_)) return 0;
      globals++;
    } else {
      return in.fail(key.line, "unknown record '" + key.text + "' (expected link or global)");
    }
  }
  if (globals == 0) return in.fail(in.lastLine(), "no global record");
  if (links < noj_)
    return in.fail(in.lastLine(),
                   "only " + std::to_string(links) + " link records for " + std::to_string(noj_) + " joints");
  base_ = object_.homeT;
  return 1;
}

int KaRobot::buildChain() {
  kdl_.reset(new KaRobotKdl(noj_));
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
    // theta (d for a prismatic joint) is added to the joint variable: the
    // link's fixed turn about (shift along) the joint's axis, after the
    // joint's own motion, with which it commutes. (A joint's offset
    // argument is not taken into its pose by the library.)
    if (p.type == 0)
      joint = KDL::Joint(KDL::Joint::RotZ);
    else
      joint = KDL::Joint(KDL::Joint::TransZ);
    toLink = KDL::Frame(KDL::Rotation::RotZ(theta), KDL::Vector(0, 0, d));
    if (!modified)
      toLink = toLink * KDL::Frame(KDL::Vector(a, 0, 0)) * KDL::Frame(KDL::Rotation::RotX(alpha));
    toLink = toLink * offset;
    const KDL::Frame linkToTip = nextLink(i);

    KDL::RigidBodyInertia body(p.mass, KDL::Vector(p.com[0], p.com[1], p.com[2]),
                               KDL::RotationalInertia(p.Ixx, p.Iyy, p.Izz, 0, 0, 0));
    if (i == noj_ - 1 && object_.mass > 0)
      body = body +
             KDL::RigidBodyInertia(
                 object_.mass, KDL::Vector(object_.com[0], object_.com[1], object_.com[2]),
                 KDL::RotationalInertia(object_.inertia[0], object_.inertia[1], object_.inertia[2], 0, 0, 0));
    const KDL::Frame tipToLink = linkToTip.Inverse();
    k.chain.addSegment(KDL::Segment(joint, toLink * linkToTip, tipToLink * body));
    k.tipToLink.push_back(tipToLink);
  }

  KDL::Vector g(0, 0, 0);
  g(object_.axis) = -kGravity;
  k.dyn.reset(new KDL::ChainDynParam(k.chain, g));
  k.rne.reset(new KDL::ChainIdSolver_RNE(k.chain, g));
  k.jac.reset(new KDL::ChainJntToJacSolver(k.chain));
  k.fext.assign(k.chain.getNrOfSegments(), KDL::Wrench::Zero());
  SetToZero(k.zero);
  return 1;
}

void KaRobot::updateTransform() {
  if (!flag_) return;
  const float* q = jointState_->q();
  KDL::Frame f = kdl_->chain.getSegment(0).pose(0.0);
  for (int i = 0; i < noj_; i++) {
    f = f * kdl_->chain.getSegment(i + 1).pose(q[i]);
    toKa(f * kdl_->tipToLink[i], fs_[i]);
  }
  ee_ = fs_[noj_ - 1];
}

void KaRobot::friction(const double* available, double* f, int* stuck) const {
  const float* dq = jointState_->dq();
  for (int i = 0; i < noj_; i++) {
    const KaRobotDynamicsParamDH& p = links_[i];
    stuck[i] = 0;
    f[i] = 0.0;
    if (dynamicsType_ != 1) continue;
    if (fabsf(dq[i]) >= kRestVelocity) {
      f[i] = -p.viscousFriction * dq[i] - (dq[i] > 0 ? p.coulombPlus : -p.coulombMinus);
    } else {
      const bool plus = available[i] > 0;
      const double sliding = plus ? p.coulombPlus : p.coulombMinus;
      const double breakaway = fmax(plus ? p.staticPlus : p.staticMinus, sliding);
      if (breakaway > 0 && fabs(available[i]) <= breakaway) {
        stuck[i] = 1;
        f[i] = -available[i];
      } else if (available[i] != 0.0) {
        f[i] = plus ? -sliding : sliding;
      }
    }
  }
}

void KaRobot::fwdDynamics() {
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

void KaRobot::invDynamics() {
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
    for (int i = 0; i < noj_; i++) atRest |= fabsf(dq[i]) < kRestVelocity;
    if (atRest) {
      k.dyn->JntToMass(k.q, k.H);
      for (int i = 0; i < noj_; i++) k.H(i, i) += links_[i].Imotor;
      k.x = k.H.data * k.ddq.data;
    }
    for (int i = 0; i < noj_; i++) {
      const KaRobotDynamicsParamDH& p = links_[i];
      double f = 0.0;
      if (fabsf(dq[i]) >= kRestVelocity)
        f = p.viscousFriction * dq[i] + (dq[i] > 0 ? p.coulombPlus : -p.coulombMinus);
      else if (k.x(i) != 0.0)
        f = k.x(i) > 0 ? p.coulombPlus : -p.coulombMinus;
      k.tau(i) += f;
    }
  }
  for (int i = 0; i < noj_; i++) tau_[i] = (float)k.tau(i);
}

int KaRobot::inertiaMatrix(float* M) {
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  for (int i = 0; i < noj_; i++) k.q(i) = jointState_->q()[i];
  k.dyn->JntToMass(k.q, k.H);
  for (int i = 0; i < noj_; i++)
    for (int j = 0; j < noj_; j++) M[i * noj_ + j] = (float)(k.H(i, j) + (i == j ? links_[i].Imotor : 0.0));
  return 1;
}

int KaRobot::gravity(float* G) {
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  for (int i = 0; i < noj_; i++) k.q(i) = jointState_->q()[i];
  k.dyn->JntToGravity(k.q, k.tau);
  for (int i = 0; i < noj_; i++) G[i] = (float)k.tau(i);
  return 1;
}

int KaRobot::jacobian(float* J) {
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  for (int i = 0; i < noj_; i++) k.q(i) = jointState_->q()[i];
  k.jac->JntToJac(k.q, k.J);
  for (int r = 0; r < 6; r++)
    for (int j = 0; j < noj_; j++) J[r * noj_ + j] = (float)k.J(r, j);
  return 1;
}
