#ifndef KA_ROBOT_H
#define KA_ROBOT_H

#include <memory>
#include <vector>

#include "matrix/KaTransform.h"
#include "matrix/KaVector3.h"
#include "robot/KaJointState.h"

// One link of a serial arm as the parameter file gives it.
struct KaRobotDynamicsParamDH {
  int id;    // link number, 1 .. noj, in chain order
  int type;  // joint: 0 revolute (about z), 1 prismatic (along z)
  // Denavit-Hartenberg parameters (alpha rad, a m, d m, theta rad). With the
  // modified convention they are alpha(i-1), a(i-1), d(i), theta(i) and the
  // link frame sits on the link's own joint axis; with the standard one they
  // are alpha(i), a(i), d(i), theta(i) and the frame sits on the next axis.
  // theta (d for a prismatic joint) is added to the joint variable.
  float DH[4];
  float mass;             // kg
  KaVector3 com;          // centre of mass in the link frame, m
  float Ixx, Iyy, Izz;    // principal inertia about the centre of mass, along the link frame's axes, kg*m^2
  float Imotor;           // rotor inertia reflected to the joint side, kg*m^2
  float viscousFriction;  // joint side, N*m*s/rad
  float dynamicCoulombFriction;  // N*m, against the motion
  float staticCoulombFriction;   // N*m, breakaway torque at rest
  float qMin, qMax;              // joint range (rad or m); kept for callers, not enforced
  KaVector3 offset;              // translation of the link frame after the DH transform, m
  // Coulomb friction per direction, joint side, N*m, magnitudes: sliding
  // while the joint turns positive (Plus) or negative (Minus), and the
  // breakaway torque at rest against a positive or negative driving torque.
  // Always filled: from the record's four optional numbers, or else both
  // directions from dynamicCoulombFriction and staticCoulombFriction.
  float coulombPlus, coulombMinus;
  float staticPlus, staticMinus;
};

// What the parameter file says about the arm as a whole.
struct KaRobotDynamicsParamGlobal {
  int id;
  int type;           // DH convention of the link records: 0 modified, 1 standard
  int axis;           // world axis that points up (0 x, 1 y, 2 z); gravity acts along its negative
  KaTransform homeT;  // base frame of the arm in the world frame
  KaVector3 com;      // load carried by the last link: centre of mass in its frame, m
  float mass;         //   its mass, kg
  KaVector3 inertia;  //   its principal inertia about that centre, kg*m^2
  float qMin, qMax;   // kept for callers, not used by the model
};

struct KaRobotKdl;

// Rigid-body dynamics model of a serial arm built from a parameter file,
// with the joint state it is evaluated in and its joint torque array.
//
// Construction, KaRobot(noj, paramFile, dynamicsType, id): reads paramFile
// (format below). When the file cannot be read or is malformed, a message
// naming the file and line goes to stderr and flag() is 0; such a model
// computes nothing (its dynamics leave torques and accelerations at 0) but
// its arrays are valid. dynamicsType 1 models friction (for simulation),
// 0 leaves friction out of both dynamics (rigid body and motor inertia
// only). id is the caller's number for the model.
//
// Joint quantities are floats of noj elements, element 0 for joint 1:
// radians (metres for a prismatic joint), rad/s, rad/s^2, N*m. Gravity is
// 9.81 m/s^2. The dynamics and updateTransform read the joint state; after
// construction they allocate nothing.
//
// Parameter file: plain text; '#' starts a comment to the end of the line.
// Two kinds of record, each a keyword followed by its numbers in the order of
// the fields of the structures above, over as many lines as wanted:
//   global id type axis  x y z qw qx qy qz  cx cy cz  mass  ix iy iz  qMin qMax
//   link id type  alpha a d theta  mass  cx cy cz  Ixx Iyy Izz  Imotor
//        viscous dynamicCoulomb staticCoulomb  qMin qMax  ox oy oz
//        [coulombPlus coulombMinus staticPlus staticMinus]
// (homeT as translation, then rotation quaternion w x y z). One global
// record and exactly noj link records, with ids 1 .. noj in order. The four
// bracketed numbers of a link record are optional (all four or none): the
// Coulomb friction per direction, which then replaces dynamicCoulomb and
// staticCoulomb in the dynamics (those two stay in the record for readers
// that take one value per joint).
//
// Friction (dynamicsType 1): a joint moving faster than
// kRestVelocity feels -viscous*dq and the sliding value of its
// direction against the motion (coulombPlus while dq > 0, coulombMinus
// while dq < 0); a joint slower than that is at rest and holds while the
// torque that would move it stays within the breakaway of that torque's
// direction (the larger of staticPlus and coulombPlus for a positive torque,
// of staticMinus and coulombMinus for a negative one), and is opposed by the
// sliding value of that direction once it breaks away.
class KaRobot {
public:
  static constexpr float kRestVelocity = 1e-4f;

  KaRobot(int noj, const char* paramFile, int dynamicsType, int id);
  virtual ~KaRobot();

  int flag() const { return flag_; }
  int id() const { return id_; }
  int noj() const { return noj_; }
  int dynamicsType() const { return dynamicsType_; }

  // The model's own joint state (owned; noj joints).
  KaJointState* jointState() { return jointState_.get(); }
  // Joint torques: read by fwdDynamics, written by invDynamics (noj floats).
  float* jointForce() { return tau_.data(); }
  // Desired joint accelerations used by the next invDynamics (noj floats).
  float* jointAcceleration() { return ddqDesired_.data(); }

  // Torques that give the desired accelerations in the current joint state
  // (recursive Newton-Euler, plus motor inertia and friction), into
  // jointForce(). Leaves the joint state alone.
  virtual void invDynamics();
  // Accelerations that the torques in jointForce() produce in the current
  // positions and velocities, into the joint state's acceleration block.
  // Changes nothing else.
  virtual void fwdDynamics();
  // Recomputes the link frames from the joint positions.
  void updateTransform();

  // Frame of link i (0 .. noj-1) in the world, as of the last updateTransform.
  const KaTransform& linkTransform(int i) const;
  // Frame of the last link in the world, as of the last updateTransform.
  const KaTransform& eeTransform() const { return ee_; }
  const KaRobotDynamicsParamDH& link(int i) const;
  const KaRobotDynamicsParamGlobal& global() const { return object_; }

  // Rigid-body quantities at the current joint positions. M: noj x noj,
  // row-major, motor inertia included. G: torques that hold the arm still
  // against gravity. J: 6 x noj, row-major, rows 0-2 the linear velocity of
  // the last link frame's origin and rows 3-5 the angular velocity, in world
  // coordinates. Each returns 1, or 0 for an unusable model.
  int inertiaMatrix(float* M);
  int gravity(float* G);
  int jacobian(float* J);

protected:
  // A model of noj joints without a chain (flag() 0), for derived models
  // that supply their own dynamics.
  explicit KaRobot(int noj);

  int flag_;
  int id_;
  int noj_;
  int dynamicsType_;
  KaTransform base_;                           // base frame in the world
  std::vector<KaRobotDynamicsParamDH> links_;  // noj link records
  KaRobotDynamicsParamGlobal object_;
  KaTransform ee_;                 // last link frame in the world
  std::vector<KaTransform> fs_;    // link frames in the world (noj)
  std::vector<float> tau_;         // noj
  std::vector<float> ddqDesired_;  // noj
  std::unique_ptr<KaJointState> jointState_;

private:
  KaRobot(const KaRobot&) = delete;
  KaRobot& operator=(const KaRobot&) = delete;

  void allocate();
  int readParameters(const char* paramFile);
  int buildChain();
  // Friction torque opposing the motion of each joint (into f, noj floats),
  // given the torques available to move it (applied minus bias).
  void friction(const double* available, double* f, int* stuck) const;

  // The chain, its solvers and the four scratch matrices live here, so that
  // callers need not see the library underneath. Null until the chain is
  // built.
  std::unique_ptr<KaRobotKdl> kdl_;
};

#endif
