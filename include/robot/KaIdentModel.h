#ifndef KA_IDENT_MODEL_H
#define KA_IDENT_MODEL_H

#include <string>
#include <vector>

class KaRobot;

// The arm's joint torques as a linear function of its dynamic parameters,
// tau = Y(q, dq, ddq) * p, for identification from recorded motion.
//
// Built from the geometry of a dynamics model (KaRobot: six revolute joints,
// modified DH links, base frame, up axis; its inertial values are not used).
// Off-line code: double precision, allocation allowed.
//
// Full parameters, 14 per joint i (0 .. 5), at index 14 * i + k:
//   k = 0..5   XX XY XZ YY YZ ZZ: link i's inertia tensor about its joint
//              frame's origin (the frame on joint i's axis, z along it,
//              before the link's d and offset), kg m^2; XY etc. are the
//              tensor's elements, not their negatives
//   k = 6..8   MX MY MZ: mass times centre of mass in that frame, kg m
//   k = 9      M: mass, kg (the load of the model's global record belongs
//              to link 6)
//   k = 10     Ia: rotor inertia, joint side, kg m^2
//   k = 11     Fv: viscous friction, N m s/rad
//   k = 12     Fc+: Coulomb friction while the joint turns positive, N m
//   k = 13     Fc-: Coulomb friction while it turns negative, N m
// Rotor inertias: the motors of joints 4 to 6 turn at
//   dm4 = dq4, dm5 = dq5 + c45 dq4, dm6 = dq6 + c46 dq4 + c56 dq5
// (the wrist gear train; all three zero gives independent rotors), so the
// rotors' torques are T' diag(Ia) T ddq. Friction acts on the joint side:
// Fv dq + Fc+ when dq > 0, Fv dq - Fc- when dq < 0, nothing at dq = 0.
//
// Base parameters: the combinations of the full ones that the torques
// determine. reduce() finds them numerically from random states: beta =
// P * p, with P (base x full) kept, and Yb = Y restricted to the independent
// columns, so that Yb * beta = Y * p for every p.
class KaIdentModel {
public:
  enum { kJoints = 6, kPerJoint = 14, kFull = kJoints * kPerJoint };
  enum Parameter { XX = 0, XY, XZ, YY, YZ, ZZ, MX, MY, MZ, M, IA, FV, FCP, FCM };

  // flag() 0 when the model is unusable or not six revolute joints in the
  // modified convention.
  KaIdentModel(const KaRobot& geometry, double c45, double c46, double c56);
  int flag() const { return flag_; }

  // Full regressor, 6 x FULL, row-major.
  void regressor(const double q[kJoints], const double dq[kJoints], const double ddq[kJoints],
                 double* Y) const;

  // The full parameters of a dynamics model with this geometry (Coulomb
  // friction: the sliding value of each direction).
  static void parametersOf(const KaRobot& model, double p[kFull]);
  // Reads a parameter file of six links into full parameters; 0 when the
  // file cannot be used (KaRobot reports why).
  static int parametersOfFile(const char* paramFile, double p[kFull]);
  static std::string parameterName(int k);

  // Finds the base parameters from `samples` random states. Returns their
  // number (0 on failure).
  int reduce(int samples = 300, unsigned seed = 1);
  int baseCount() const { return (int)independent_.size(); }
  // Base regressor, 6 x baseCount(), row-major.
  void baseRegressor(const double q[kJoints], const double dq[kJoints], const double ddq[kJoints],
                     double* Yb) const;
  // beta = P p.
  void baseOf(const double p[kFull], double* beta) const;
  // The full parameter a base parameter is named after, and its expression.
  int baseLead(int b) const { return independent_[b]; }
  std::string baseExpression(int b) const;
  // Row b of P (FULL numbers).
  const double* baseRow(int b) const { return &P_[(size_t)b * kFull]; }

private:
  struct Fixed {
    double R[9];  // rotation, row-major
    double p[3];
  };

  int flag_;
  double coupling_[kJoints * kJoints];  // T: motor rates = T dq
  Fixed fixed_[kJoints];  // joint i's frame before its rotation, in joint i-1's frame (base for 0)
  double theta_[kJoints];
  double gravity_[3];             // gravity in the base frame, m/s^2
  std::vector<int> independent_;  // full index of each base parameter
  std::vector<double> P_;         // base x FULL
};

#endif
