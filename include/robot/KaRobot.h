#ifndef KA_ROBOT_H
#define KA_ROBOT_H

#include <memory>
#include <vector>

#include "matrix/KaTransform.h"
#include "matrix/KaVector3.h"
#include "robot/KaArmParamFile.h"
#include "robot/KaJointState.h"

struct KaRobotKdl;

// Rigid-body dynamics model of a serial arm built from a parameter file,
// with the joint state it is evaluated in and its joint torque array.
//
// Construction, KaRobot(noj, paramFile, dynamicsType, id): reads paramFile
// through the one reader of parameter files, KaArmParamFile (format and
// every check there). When the reader refuses the file, its message (file,
// line and field) goes to stderr and flag() is 0; such a model computes
// nothing (its dynamics leave torques and accelerations at 0) but its arrays
// are valid. KaRobot(file, dynamicsType, id) builds the model of a file read
// already (flag() 0 when that read failed). dynamicsType 1 models friction
// (for simulation), 0 leaves friction out of both dynamics (rigid body and
// motor inertia only). id is the caller's number for the model.
//
// Joint quantities are floats of noj elements, element 0 for joint 1:
// radians (metres for a prismatic joint), rad/s, rad/s^2, N*m. Gravity is
// 9.81 m/s^2. The dynamics and updateTransform read the joint state; after
// construction none of them allocates (nor does anything the dynamics
// library or the matrix library does for them), whichever the dynamics
// type and whether joints move or rest.
//
// Results: invDynamics, fwdDynamics, inertiaMatrix, gravity and jacobian
// return 1, or 0 when the model is unusable (flag() 0) or a step fails: one
// of the dynamics library's solvers returns an error, or the factorisation
// of the forward dynamics' system fails (it does for a joint state that is
// not a number). On 0 the two dynamics leave their outputs (jointForce(),
// the joint state's accelerations) at 0; the other three leave theirs
// unspecified.
//
// Friction (dynamicsType 1): a joint moving faster than
// kRestVelocity feels -viscous*dq and the sliding value of its
// direction against the motion (coulombPlus while dq > 0, coulombMinus
// while dq < 0); a joint slower than that is at rest and holds while the
// torque that would move it stays within the breakaway of that torque's
// direction (staticPlus for a positive torque, staticMinus for a negative
// one; the reader refuses a breakaway below its sliding value), and is
// opposed by the sliding value of that direction once it breaks away.
class KaRobot {
public:
  static constexpr float kRestVelocity = 1e-4f;

  KaRobot(int noj, const char* paramFile, int dynamicsType, int id);
  KaRobot(const KaArmParamFile& file, int dynamicsType, int id);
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
  // jointForce(). Leaves the joint state alone. 1, or 0 (torques 0).
  virtual int invDynamics();
  // Accelerations that the torques in jointForce() produce in the current
  // positions and velocities, into the joint state's acceleration block.
  // Changes nothing else. 1, or 0 (accelerations 0).
  virtual int fwdDynamics();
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
  // coordinates. Each returns 1, or 0 (see Results above).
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
  // Takes the records of a file the reader accepted.
  void take(const KaArmParamFile& file);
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
