/*
 * Computes the kinematics and dynamics of a serial arm from its parameters, with KDL doing the
 * recursions. Construction copies the parameters, builds a KDL chain and sets flag_; while flag_
 * is 0 the computing methods return 0 or do nothing. fwdDynamics() turns tau_ into accelerations
 * in jointState_, and invDynamics() turns ddqDesired_ into tau_. Both add rotor inertia and, with
 * dynamicsType_ 1, friction, since the chain contains neither. Link frames change only in
 * updateTransform(), which must be called after the joints move.
 */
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
#include <kdl/solveri.hpp>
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

}  // namespace

// Chain, solvers and scratch space of one robot. Several methods overwrite the same q, tau and H,
// so two threads must not run the dynamics of one robot at the same time.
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
  KaArmParamFile file(noj);
  if (!file.read(paramFile)) {
    fprintf(stderr, "KaRobot: %s\n", file.error().c_str());
    return;
  }
  take(file);
  if (!buildChain()) return;
  // Set before updateTransform(), which returns at once while flag_ is 0.
  flag_ = 1;
  updateTransform();
}

KaRobot::KaRobot(const KaArmParamFile& file, int dynamicsType, int id)
    : flag_(0), id_(id), noj_(file.noj()), dynamicsType_(dynamicsType) {
  allocate();
  if (file.flag() != 1) return;
  take(file);
  if (!buildChain()) return;
  flag_ = 1;
  updateTransform();
}

void KaRobot::take(const KaArmParamFile& file) {
  for (int i = 0; i < noj_; i++) links_[i] = file.link(i);
  object_ = file.global();
  base_ = object_.homeT;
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

// Builds a fixed base segment and one moving segment per joint, so link i is segment i + 1. KDL
// applies a segment's joint first and its fixed frame second. With modified parameters (type 0) a
// link's alpha and a come before its joint, so they go into the fixed frame of the preceding
// segment; otherwise they follow the joint in its own segment.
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
    // With modified parameters the segment's tip already sits at the next joint, and tipToLink
    // leads back to the link frame. In the other form, and for the last link, tip and link frame
    // coincide.
    const KDL::Frame linkToTip = nextLink(i);

    KDL::RigidBodyInertia body(p.mass, KDL::Vector(p.com[0], p.com[1], p.com[2]),
                               KDL::RotationalInertia(p.Ixx, p.Iyy, p.Izz, 0, 0, 0));
    if (i == noj_ - 1 && object_.mass > 0)
      body = body +
             KDL::RigidBodyInertia(
                 object_.mass, KDL::Vector(object_.com[0], object_.com[1], object_.com[2]),
                 KDL::RotationalInertia(object_.inertia[0], object_.inertia[1], object_.inertia[2], 0, 0, 0));
    const KDL::Frame tipToLink = linkToTip.Inverse();
    // KDL expects a segment's inertia in tip coordinates, while the parameters give it in the link
    // frame.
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
    // f itself must stay at the tip, because the next segment continues from there.
    toKa(f * kdl_->tipToLink[i], fs_[i]);
  }
  ee_ = fs_[noj_ - 1];
}

// Gives friction as a torque on the joint, so it opposes the motion, and marks joints held at
// rest. With coulombPlus 4 and staticPlus 5, an available torque of 3 is cancelled and the joint
// sticks, while 6 breaks it loose and leaves 6 - 4 = 2.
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
      // Kept at or above sliding friction: otherwise a torque between the two would release the
      // joint, and the larger sliding friction would push it backwards.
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

// Returns 1 when solved. The accelerations are cleared first, so a 0 return leaves zeros rather
// than values from the previous call.
int KaRobot::fwdDynamics() {
  float* ddq = jointState_->ddq();
  for (int i = 0; i < noj_; i++) ddq[i] = 0.0f;
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  const float* q = jointState_->q();
  const float* dq = jointState_->dq();
  for (int i = 0; i < noj_; i++) {
    k.q(i) = q[i];
    k.dq(i) = dq[i];
  }
  if (k.dyn->JntToMass(k.q, k.H) != KDL::SolverI::E_NOERROR) return 0;
  // Coriolis, centrifugal and gravity torques together.
  if (k.rne->CartToJnt(k.q, k.dq, k.zero, k.fext, k.tau) != KDL::SolverI::E_NOERROR) return 0;
  // At zero acceleration the solver gives the torque that motion and gravity already take up; the
  // rest of tau_ can accelerate the joints or overcome friction.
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
    // The 1 keeps the matrix invertible and makes this joint's answer 0. With rows (2, 1) and (1,
    // 3), right side (4, 5) and the second joint held, the rows become (2, 0) and (0, 1) with (4,
    // 0), giving accelerations 2 and 0.
    k.A(i, i) = 1.0;
    k.rhs(i) = 0.0;
  }
  k.factor.compute(k.A);
  if (k.factor.info() != Eigen::Success) return 0;
  k.x = k.factor.solve(k.rhs);
  for (int i = 0; i < noj_; i++) ddq[i] = (float)k.x(i);
  return 1;
}

// Overwrites tau_, which fwdDynamics() takes as its input, so torques stored there before are
// lost. After a 0 return they are all zero.
int KaRobot::invDynamics() {
  for (int i = 0; i < noj_; i++) tau_[i] = 0.0f;
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  const float* q = jointState_->q();
  const float* dq = jointState_->dq();
  for (int i = 0; i < noj_; i++) {
    k.q(i) = q[i];
    k.dq(i) = dq[i];
    k.ddq(i) = ddqDesired_[i];
  }
  if (k.rne->CartToJnt(k.q, k.dq, k.ddq, k.fext, k.tau) != KDL::SolverI::E_NOERROR) return 0;
  for (int i = 0; i < noj_; i++) k.tau(i) += links_[i].Imotor * ddqDesired_[i];

  if (dynamicsType_ == 1) {
    // A joint at rest is set moving by the inertial torque its acceleration
    // needs; friction then opposes that torque.
    int atRest = 0;
    for (int i = 0; i < noj_; i++) atRest |= fabsf(dq[i]) < kRestVelocity;
    if (atRest) {
      if (k.dyn->JntToMass(k.q, k.H) != KDL::SolverI::E_NOERROR) return 0;
      for (int i = 0; i < noj_; i++) k.H(i, i) += links_[i].Imotor;
      // Computed only if some joint rests, and read below only for resting joints. Through
      // coupling, a resting joint with desired acceleration 0 can still need torque when others
      // accelerate.
      k.x.noalias() = k.H.data * k.ddq.data;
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
  return 1;
}

// M takes noj_ * noj_ floats, row by row; with 6 joints, M[8] is row 1, column 2. Rotor inertia is
// on the diagonal, as in the system fwdDynamics() solves.
int KaRobot::inertiaMatrix(float* M) {
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  for (int i = 0; i < noj_; i++) k.q(i) = jointState_->q()[i];
  if (k.dyn->JntToMass(k.q, k.H) != KDL::SolverI::E_NOERROR) return 0;
  for (int i = 0; i < noj_; i++)
    for (int j = 0; j < noj_; j++) M[i * noj_ + j] = (float)(k.H(i, j) + (i == j ? links_[i].Imotor : 0.0));
  return 1;
}

// Gives the joint torques that hold the arm still against gravity, friction left out. G is
// untouched on a 0 return.
int KaRobot::gravity(float* G) {
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  for (int i = 0; i < noj_; i++) k.q(i) = jointState_->q()[i];
  if (k.dyn->JntToGravity(k.q, k.tau) != KDL::SolverI::E_NOERROR) return 0;
  for (int i = 0; i < noj_; i++) G[i] = (float)k.tau(i);
  return 1;
}

// J takes 6 * noj_ floats, row by row: three rows for linear velocity, then three for angular
// velocity, both of the last link's frame.
int KaRobot::jacobian(float* J) {
  if (!flag_) return 0;
  KaRobotKdl& k = *kdl_;
  for (int i = 0; i < noj_; i++) k.q(i) = jointState_->q()[i];
  if (k.jac->JntToJac(k.q, k.J) != KDL::SolverI::E_NOERROR) return 0;
  for (int r = 0; r < 6; r++)
    for (int j = 0; j < noj_; j++) J[r * noj_ + j] = (float)k.J(r, j);
  return 1;
}
