#ifndef KA_SIM_ARM_DYNAMICS_H
#define KA_SIM_ARM_DYNAMICS_H

class KaRobot;

// The rigid-body dynamics of the simulated arm: six revolute joints in
// double precision, written out for that chain so that one evaluation costs
// a few hundred nanoseconds and nothing allocates.
//
// It is built once from a dynamics model read from a parameter file
// (KaRobot, which checks the file): the same links, DH convention, base
// frame, load on the last link, rotor inertias and friction values, with the
// same meaning (see robot/KaRobot.h). It is an independent computation of
// what that model computes, and the tests hold the two against each other.
//
// Use: setPosition(q), then inertia(), bias(), wrist() at that position.
// Joint quantities have six elements, element 0 for joint 1: rad, rad/s,
// N*m. Matrices are row-major. Gravity is 9.81 m/s^2 along the negative of
// the model's up axis. Not thread-safe; one owner.
class KaSimArmDynamics {
public:
  enum { kJoints = 6 };

  // flag() is 0 when the model is unusable or is not six revolute joints;
  // such dynamics give zero torques, an identity inertia and a wrist frame
  // at the origin.
  explicit KaSimArmDynamics(const KaRobot& model);
  int flag() const { return flag_; }

  // The link frames at joint angles q (nothing to do when q is the position
  // already set).
  void setPosition(const double q[kJoints]);

  // Inertia matrix (rotor inertias on its diagonal) at the position set.
  void inertia(double M[kJoints * kJoints]) const;
  // The torques that give the arm zero acceleration at the position set and
  // joint velocities dq: Coriolis, centrifugal and gravity torques.
  void bias(const double dq[kJoints], double tau[kJoints]) const;
  // Gravity torques alone (bias at rest).
  void gravity(double tau[kJoints]) const;
  // Potential energy of the links in gravity at the position set, J (zero
  // with every centre of mass at the height of the world origin).
  double potentialEnergy() const;
  // Frame of the last link at the position set: rotation R (world from
  // link), origin p (world, m), and the 6 x 6 Jacobian of that origin's
  // linear velocity (rows 0-2) and of the link's angular velocity (rows 3-5)
  // in world coordinates.
  void wrist(double R[9], double p[3], double J[kJoints * kJoints]) const;

  // Rotor inertias through a gear train whose motor-side angles are m = C q
  // (C row-major, 6 x 6): the rotors then add C^T diag(rotor) C to the
  // inertia in place of their diagonal. The identity (the default) gives each
  // rotor to its own joint, as the dynamics model does.
  void coupleRotors(const double C[kJoints * kJoints]);
  // The rotors' share of the inertia (6 x 6, row-major).
  void rotorInertia(double R[kJoints * kJoints]) const;

  // Friction of joint i from the parameter file, joint side: viscous
  // (N*m*s/rad), then per direction (direction >= 0: against positive
  // motion or a positive driving torque; < 0: against negative) the sliding
  // Coulomb value and the breakaway (N*m, magnitudes; the breakaway never
  // below the sliding value). breakaway(i) is the larger direction's.
  double viscous(int i) const { return viscous_[i]; }
  double coulomb(int i, int direction) const { return direction < 0 ? coulomb_[i][1] : coulomb_[i][0]; }
  double breakaway(int i, int direction) const { return direction < 0 ? breakaway_[i][1] : breakaway_[i][0]; }
  double breakaway(int i) const {
    return breakaway_[i][0] > breakaway_[i][1] ? breakaway_[i][0] : breakaway_[i][1];
  }

private:
  struct Frame {
    double R[9];
    double p[3];
  };

  void angle(int i, double a, double& c, double& s);

  int flag_;
  double up_[3];           // unit vector against gravity
  Frame before_[kJoints];  // from the previous joint's rotated frame (the base for joint 1) to joint i's axis
                           // frame
  Frame after_;            // from the last joint's rotated frame to the last link frame
  bool twistOnly_[kJoints];  // before_[i] turns about x alone (DH's twist)
  double theta_[kJoints];    // joint angle offsets
  // Bodies in their joint's rotated frame: mass, centre of mass, inertia
  // about it.
  double mass_[kJoints];
  double com_[kJoints][3];
  double inertia_[kJoints][9];
  double rotor_[kJoints], viscous_[kJoints];
  double rotorMatrix_[kJoints * kJoints];               // C^T diag(rotor_) C
  double coulomb_[kJoints][2], breakaway_[kJoints][2];  // [0] positive direction, [1] negative

  // At the position set, world frame: joint axes and origins, centres of
  // mass, inertias about them, the last link frame. Held as x, y, z and a
  // fourth lane kept at zero, so that one operation of the processor's
  // vector unit takes a whole 3-vector; with some, their elements turned
  // once (Y: y, z, x) and twice (YY: z, x, y), which cross products and
  // symmetric matrices take. An inertia is kept as its diagonal D, and P
  // and Q: I x = D x + P Y(x) + Q YY(x), elementwise.
  typedef double Vec4 __attribute__((vector_size(32)));
  struct Axis {
    Vec4 z, zY, zYY;  // the joint's axis
    Vec4 o;           // its origin
    Vec4 v, vY;       // o x z: velocity of the point at the origin turning about it at unit rate
    Vec4 c, cY, cYY;  // the link's centre of mass
    Vec4 D, P, Q;     // its inertia about that centre
  };
  Axis x_[kJoints];
  Frame ee_;
  double q_[kJoints];  // the position set
  // Each joint's anchor angle (offset included) and its cosine and sine.
  double anchor_[kJoints], anchorCos_[kJoints], anchorSin_[kJoints];
  bool set_;  // q_ holds it
};

#endif
