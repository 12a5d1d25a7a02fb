#ifndef KA_ARM_PARAM_FILE_H
#define KA_ARM_PARAM_FILE_H

#include <string>
#include <vector>

#include "matrix/KaTransform.h"
#include "matrix/KaVector3.h"
#include "robot/KaFullScaleTorque.h"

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

// The one reader of the arm's parameter files: every program that takes a
// parameter file (the dynamics model KaRobot and so every control program
// built on it, the simulated arm and its KA_SIM_PARAM_FILE, armid before it
// puts an identified arm in place) reads it through this class, so a file
// one of them refuses, all of them refuse, for the same reason.
//
// Format: plain text; '#' starts a comment to the end of the line. Two kinds
// of record, each a keyword followed by its numbers in the order of the
// fields of the structures above, over as many lines as wanted:
//   global id type axis  x y z qw qx qy qz  cx cy cz  mass  ix iy iz  qMin qMax
//   link id type  alpha a d theta  mass  cx cy cz  Ixx Iyy Izz  Imotor
//        viscous dynamicCoulomb staticCoulomb  qMin qMax  ox oy oz
//        [coulombPlus coulombMinus staticPlus staticMinus]
// (homeT as translation, then rotation quaternion w x y z, normalised on
// reading). One global record and exactly noj link records, with ids 1 ..
// noj in order. The four bracketed numbers of a link record are optional
// (all four or none): the Coulomb friction per direction, which then
// replaces dynamicCoulomb and staticCoulomb in the dynamics (those two stay
// in the record for readers that take one value per joint). Units: m, rad,
// kg, kg m^2, N m s/rad, N m.
//
// A file is refused, with the first fault found, when:
//   - a number is not written in decimal (digits, an optional point and
//     exponent: no hexadecimal, inf or nan) or does not fit a float; id,
//     type and axis are whole numbers; a record is cut short, a record is
//     unknown, or records are missing, repeated or out of order;
//   - type is not 0 or 1 (link: revolute, prismatic; global: modified,
//     standard), axis not 0, 1 or 2, the base quaternion is zero;
//   - a mass or an inertia (Ixx Iyy Izz Imotor, the load's) is negative or
//     above kMaxMass / kMaxInertia; a body with mass (a link, the load) has
//     principal inertias that break the triangle inequalities (each at most
//     the sum of the other two; a link without mass may carry any inertia:
//     link 1's lone Izz about the base axis);
//   - a length (a, d, the centres of mass, offsets, the base's translation,
//     a prismatic joint's qMin and qMax) is beyond kMaxLength;
//   - a friction value is negative or above kMaxFriction (viscous: above
//     kMaxFriction N m at 1 rad/s); a breakaway value is below its sliding
//     one (staticCoulomb below dynamicCoulomb, staticPlus below coulombPlus,
//     staticMinus below coulombMinus); qMin is above qMax;
//   - the inertia matrix (rotors on its diagonal) is not positive definite
//     at one of kPoseSamples poses spread over every joint's whole range (a
//     full turn for a revolute joint, qMin .. qMax for a prismatic one), the
//     first at q = 0: an arm that cannot be accelerated there.
// error() then reads "FILE:LINE: RECORD FIELD: what is wrong", for example
//   puma.param:52: link 2 coulombPlus: 1e+30 N m, above 223 N m (...)
// (a fault of the whole file, such as a missing record, names no field).
//
// Off the servo path: reading allocates. One thread uses an object at a time.
class KaArmParamFile {
public:
  static constexpr double kMaxMass = 1000.0;     // kg
  static constexpr double kMaxInertia = 1000.0;  // kg m^2
  static constexpr double kMaxLength = 100.0;    // m
  // N m: what the arm's boards command at full scale (KaFullScaleTorque.h).
  static constexpr double kMaxFriction = KA_FULL_SCALE_JOINT_TORQUE;
  enum { kPoseSamples = 512 };
  // The largest file read, bytes.
  enum { kMaxBytes = 1 << 20 };

  // A reader for an arm of noj joints (noj > 0); nothing read yet.
  explicit KaArmParamFile(int noj);

  // Reads the file at path: 1, or 0 with error() set. Records are those of
  // the file only after a 1.
  int read(const char* path);
  // The same for the text of a file; `name` stands for the file in error().
  int parse(const std::string& text, const char* name);

  // 1 after a read or parse that succeeded, 0 otherwise.
  int flag() const { return flag_; }
  const std::string& error() const { return error_; }
  int noj() const { return noj_; }
  const KaRobotDynamicsParamGlobal& global() const { return global_; }
  const KaRobotDynamicsParamDH& link(int i) const { return links_[i]; }

  // Whether text is a number as the file may write it: an optional sign,
  // decimal digits with an optional point, an optional exponent; nothing
  // else (no hexadecimal, inf or nan, no trailing characters). For other
  // readers of the arm's numbers (armid's recordings).
  static bool decimal(const char* text);

  // The inertia matrix of the records at joint positions q (noj values),
  // rotors on its diagonal, into M (noj x noj, row-major), in double
  // precision and independent of the dynamics model's own computation. The
  // records must have been read (flag() 1) or be complete otherwise.
  void inertiaMatrix(const double* q, double* M) const;

private:
  struct Token {
    std::string text;
    int line;
  };
  class Cursor;

  int fail(int line, const std::string& what);
  int readGlobal(Cursor& in, int at);
  // The next number of a record into value (its line into line): a decimal
  // within single precision, whole when `whole`. 1, or 0 with the failure
  // said (field names it).
  int readNumber(Cursor& in, const std::string& field, int whole, double& value, int& line);
  int readLink(Cursor& in, int at, int id);
  int positiveDefinite();

  int noj_;
  int flag_;
  std::string name_;
  std::string error_;
  KaRobotDynamicsParamGlobal global_;
  std::vector<KaRobotDynamicsParamDH> links_;
  std::vector<int> linkLine_;  // line of each link record's keyword
};

#endif
