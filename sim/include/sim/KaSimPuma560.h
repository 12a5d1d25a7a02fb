#ifndef KA_SIM_PUMA560_H
#define KA_SIM_PUMA560_H

#include <memory>
#include <string>

#include "sim/KaSimArmDynamics.h"
#include "sim/KaSimCholesky.h"
#include "sim/KaSimTime.h"

class KaRobot;

// The mechanics of a simulated PUMA 560: six joints with their rigid-body
// dynamics (the links, rotor inertias and friction of a parameter file, see
// KaSimArmDynamics), the motors behind their gear trains and the wrist
// coupling, hard stops at the ends of every joint's range, brakes, and a
// wrist force sensor carrying a tool.
//
// Joint angles follow the closed-form model eom560: at q = 0 the upper arm
// lies along the base x axis and the forearm points straight up; angles in
// radians, element 0 for joint 1.
//
// Motors. Motor i turns gearRatio(i) revolutions per revolution of its
// "motor-side joint angle" m(i); the wrist gear train makes the joint angles
// of joints 4 to 6 depend on more than one motor:
//     m4 = q4,  m5 = q5 + c45 q4,  m6 = q6 + c46 q4 + c56 q5
// with c45 = 0.0139037, c46 = -0.0130401, c56 = 0.180556 (m(i) = q(i) for
// joints 1 to 3). The motor shaft angle is gearRatio(i) * m(i). A shaft
// torque t gives the motor-side torque gearRatio(i) * t, which the gear
// train hands to the joints as the transpose of the relation above. The
// rotors turn with the motor angles too: with C that relation (m = C q) and
// Imotor the parameter file's rotor inertias (reflected through the gears),
// the rotors add C^T diag(Imotor) C to the arm's inertia, so that motor 6's
// rotor also loads joints 4 and 5 and couples them to joint 6.
// setCoupledRotors(false) gives each rotor to its own joint instead, as the
// dynamics model and eom560 do (the rig's model arm).
//
// Time. step() (the arm registered with a KaSimTime, or called by its owner)
// carries the arm over dt in equal internal steps of at most
// KA_SIM_PUMA_STEP, each a third-order Runge-Kutta-Nystrom step of the smooth
// dynamics (rigid body, viscous friction) with the motor torques held
// constant over the whole of dt (the amplifiers' command changes only
// between steps). The arm's own dynamics are slow next to that step; a
// joint PD at 1000 Hz with the gains of the diagnostics program's servo hold
// runs stable and settles as on the real arm.
//
// Coulomb friction and stiction act at the end of each internal step as
// impulses, each joint's at most its friction value times the step: the
// largest loss of kinetic energy those bounds allow (the joints solved
// together through the inverse inertia). Each direction has its own values
// (the parameter file's per-direction Coulomb friction): the impulse against
// positive motion is bounded by the positive direction's value, the one
// against negative motion by the negative's. A joint at rest keeps its
// breakaway values, a moving one its sliding values, so a joint at rest under a torque
// within its breakaway stays exactly where it is, one that slows through
// zero within a step stops there, and the step stays stable at any rate:
// friction can only take energy out. A file without Coulomb values gives an
// arm with viscous friction only.
//
// Hard stops: a joint that reaches an end of its range stays there and loses
// the velocity that carried it (an inelastic stop: the impulse of the stop
// also acts on the other joints through the arm's inertia, as the reaction
// of a stop holding a joint does); it leaves the stop as soon as the torques
// pull it back. Brakes: while engaged every joint is held
// where it is, at rest; released, the arm moves from rest.
//
// Wrist sensor: a frame at the wrist centre with the axes of the last link
// (eom560's wrist frame). A tool of given mass hangs from it with its centre
// of mass given in that frame, and an external wrench (force N, moment N*m,
// in that frame, acting at its origin) can push on it. Both load the arm
// (their joint torques enter the dynamics) and the sensor reads both; the
// tool is felt by its weight only (its inertia is not simulated).
//
// Nothing on the step path allocates. Not thread-safe: one thread steps and
// reads the arm (the servo thread, inside its waits).
class KaSimPuma560 : public KaSimStepper {
public:
  enum { kJoints = 6 };
  // Longest internal integration step, seconds.
  static constexpr double kInternalStep = 1e-3;
  // Wrist gear train.
  static constexpr double KA_SIM_C45 = 0.0139037;
  static constexpr double KA_SIM_C46 = -0.0130401;
  static constexpr double KA_SIM_C56 = 0.180556;

  // Builds the arm from a parameter file of the dynamics model (null: the
  // PUMA 560 file shipped with the framework), read through the one reader
  // of parameter files (robot/KaArmParamFile.h: every check of masses,
  // inertias, lengths, friction and of the inertia matrix is there). flag()
  // is 0 when the reader refuses the file or the file does not describe six
  // revolute joints; such an arm never moves, and problem() says why (the
  // reader's message names the file, line and field). The arm starts at q =
  // 0, at rest, brakes released, no tool.
  explicit KaSimPuma560(const char* paramFile = nullptr);
  ~KaSimPuma560() override;
  int flag() const { return flag_; }
  const std::string& problem() const { return problem_; }

  // The parameter files shipped with the framework. The default file of the
  // constructor is the arm the closed-form model eom560 describes; the
  // measured one is the arm as published, with its Coulomb friction.
  static const char* defaultParamFile();
  static const char* measuredParamFile();

  // Puts the arm at q (clamped into the joint ranges), at rest.
  void setPose(const float q[kJoints]);
  void setVelocity(const float dq[kJoints]);
  double q(int i) const { return q_[i]; }
  double dq(int i) const { return dq_[i]; }
  // Joint accelerations of the last internal step, rad/s^2.
  double ddq(int i) const { return ddq_[i]; }

  // Joint ranges, radians. The defaults are the PUMA 560's published ranges
  // in this arm's angles: joint 1 +-160 deg, joint 2 -225..45, joint 3
  // -45..225, joint 4 -110..170, joint 5 +-100, joint 6 +-266.
  void setLimits(int i, double lower, double upper);
  static double defaultLower(int i);
  static double defaultUpper(int i);
  double lower(int i) const { return lower_[i]; }
  double upper(int i) const { return upper_[i]; }
  bool atStop(int i) const { return q_[i] <= lower_[i] || q_[i] >= upper_[i]; }

  // Motors: gear ratio (signed) and motor-side joint angles.
  static double gearRatio(int i);
  static void motorAnglesOf(const double q[kJoints], double m[kJoints]);
  void motorAngles(double m[kJoints]) const { motorAnglesOf(q_, m); }
  // Shaft torques, N*m, as the motors deliver them; held until changed.
  void setShaftTorques(const double t[kJoints]);
  // The joint torques the motors give at present, N*m (joint side).
  void motorJointTorques(double tau[kJoints]) const;
  // Joint torques added to the motors' (a disturbance: amplifier offsets,
  // noise), N*m, joint side; held until changed. Zero at first.
  void setDisturbance(const double tau[kJoints]);
  double disturbance(int i) const { return disturbance_[i]; }

  // The wrist's rotor inertias through the gear coupling (default) or each
  // on its own joint.
  void setCoupledRotors(bool coupled);
  bool coupledRotors() const { return coupledRotors_; }
  // The gear relation m = C q as a 6 x 6 row-major matrix.
  static void couplingMatrix(double C[kJoints * kJoints]);

  void setBrakes(bool engaged) { brakes_ = engaged; }
  bool brakes() const { return brakes_; }

  // Tool and external wrench on the wrist sensor (see above).
  void setTool(float mass, const float com[3]);
  void setExternalWrench(const float w[6]);
  // What the wrist sensor feels: the force and moment the tool and the
  // external wrench put on it, in its frame (Fx, Fy, Fz, Mx, My, Mz).
  void sensorWrench(float w[6]) const;
  // What an accelerometer at the sensor frame's origin reads, in that frame:
  // the linear acceleration less gravity (at rest it reads 9.81 m/s^2
  // upwards), then the angular acceleration, over the last internal step.
  void sensorAcceleration(float a[6]) const;

  // KaSimStepper
  void step(double now, double dt) override;

  // The dynamics model read from the parameter file (owned), and the
  // dynamics the arm runs on, built from it.
  KaRobot& model() { return *robot_; }
  const KaSimArmDynamics& dynamics() const { return *dynamics_; }

private:
  KaSimPuma560(const KaSimPuma560&) = delete;
  KaSimPuma560& operator=(const KaSimPuma560&) = delete;

  // The arm at q: its frames and the factor of its inertia (into stage_).
  void atPosition(const double* q, double* inertia = nullptr);
  // Accelerations at the position of the last atPosition and velocities dq.
  void acceleration(const double* dq, double* ddq);
  void integrate(double h);
  // Coulomb friction and stiction over the internal step of length h that
  // began at (q0, dq0).
  void applyFriction(const double* q0, const double* dq0, double h);
  int frictionByActiveSet(const double* lo, const double* hi, double* p, double* dv) const;
  void enforceStops();
  // The columns of the inverse of the inertia matrix at q that belong to the
  // joints of blocked_ into minv_; 0 when singular.
  int inverseInertia(const double* q);
  void inverseColumns(const KaSimCholesky& factor);
  // Adds to x (accelerations or velocities) the response of the arm to the
  // stop reactions that make x zero on the joints of blocked_; the reactions
  // (torques or impulses, one per blocked joint) into lambda when not null.
  void holdBlocked(double* x, double* lambda = nullptr) const;
  void findBlocked(double* ddq);
  void holdPushing(const double* free, double* x);
  void updateSensor(double h);

  int flag_;
  std::string problem_;
  std::unique_ptr<KaRobot> robot_;
  std::unique_ptr<KaSimArmDynamics> dynamics_;
  bool friction_;  // some joint has Coulomb friction
  bool coupledRotors_;
  KaSimCholesky start_;  // inertia at the start of the internal step
  KaSimCholesky stage_;  // inertia at the position of the present stage
  double q_[kJoints], dq_[kJoints], ddq_[kJoints];
  double lower_[kJoints], upper_[kJoints];
  double motorTau_[kJoints];  // joint torques of the motors
  double disturbance_[kJoints];
  double loadTau_[kJoints];  // joint torques of the tool and external wrench, at the start of the step
  bool brakes_;
  float toolMass_;
  double toolCom_[3];
  double external_[6];
  int blocked_[kJoints];  // joints held by their stop over this internal step
  int nBlocked_;
  double minv_[kJoints * kJoints];
  double startInertia_[kJoints * kJoints];  // inertia at the start of the internal step
  double rot_[9];                           // sensor frame in the base, row-major
  double twist_[6];                         // sensor frame velocity (linear, angular), base frame
  double accel_[6];                         // its change over the last internal step, per second
};

#endif
