#ifndef KA_IDENT_PARAM_FILE_H
#define KA_IDENT_PARAM_FILE_H

#include <string>

class KaIdentFit;
class KaIdentModel;
class KaRobot;

// An identified arm as a parameter file of the dynamics model (KaRobot's
// format, the Coulomb friction of each direction in the four numbers after
// a link's offset).
//
// The file describes each link by its mass, centre of mass and principal
// inertia along the link frame's axes, and its rotor inertia; the fit gives
// base parameters, combinations of those. solve() finds link values whose
// base parameters are the fitted ones (each weighted by its standard
// deviation), staying as close to a reference arm (the published one) as
// the fit leaves room for: where the motion determined nothing, the
// reference's values stand. Masses and inertias stay physical: none
// negative, and a link with mass keeps principal inertias that satisfy the
// triangle inequalities. Friction comes from the fit directly. Off-line
// code.
class KaIdentParamFile {
public:
  enum { kJoints = 6 };
  struct Link {
    double mass;
    double com[3];                     // in the link frame, m
    double inertia[3];                 // principal, about the centre of mass, kg m^2
    double rotor;                      // joint side, kg m^2
    double viscous;                    // N m s/rad
    double coulombPlus, coulombMinus;  // N m
  };

  // Starts from the reference model's links (its load folded into link 6).
  explicit KaIdentParamFile(const KaRobot& reference);

  // Fits the links to the base parameters of `fit`. Returns the largest
  // distance, in standard deviations, between a determined base parameter
  // of the links found and the fitted one.
  double solve(const KaIdentModel& model, const KaIdentFit& fit);

  const Link& link(int i) const { return links_[i]; }
  Link& link(int i) { return links_[i]; }

  // The file's text: the reference's geometry with these links; `comment`
  // goes at the top, each line prefixed with "# ".
  std::string text(const std::string& comment) const;
  // Writes text(comment) to path, atomically (a temporary name renamed into
  // place), once the one reader of parameter files (KaArmParamFile) has
  // accepted it: a file the reader would refuse is never written. 1, or 0
  // with a message on stderr (the reader's, naming the line and field, when
  // it refused) and path left as it was.
  int write(const char* path, const std::string& comment) const;

  // The full parameters (KaIdentModel's layout) of these links.
  void fullParameters(double* p) const;

private:
  double geometry_[kJoints][4];  // alpha a d theta
  double offset_[kJoints][3];
  double range_[kJoints][2];
  int axis_;
  double base_[7];  // x y z qw qx qy qz
  Link links_[kJoints];
};

#endif
