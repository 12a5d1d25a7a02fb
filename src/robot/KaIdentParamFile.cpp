/*
 * Turns the result of an identification fit into a complete arm parameter file. The constructor
 * copies geometry, limits and link values from a reference robot, solve() replaces the friction
 * and mass values with ones that reproduce the fitted base parameters, and write() prints them
 * through text(). links_ carries the values between these steps and is also solve()'s working
 * storage. Writing without solving first gives a file that describes the reference.
 */
#include "robot/KaIdentParamFile.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include <Eigen/Dense>

#include "robot/KaArmParamFile.h"
#include "robot/KaIdentFit.h"
#include "robot/KaIdentModel.h"
#include "robot/KaRobot.h"
#include "utility/KaAtomicFile.h"

namespace {

// The slot order is shared by kScale, pack(), unpack() and the clamping in solve(), so they have
// to change together. For a link with mass, slots 4 to 6 hold second moments while solving, not
// inertias.
const int kPerLink = 8;  // mass, com x y z, Ixx Iyy Izz, rotor

// Typical sizes of the link values, for the pull towards the reference.
const double kScale[kPerLink] = {1.0, 0.05, 0.05, 0.05, 0.01, 0.01, 0.01, 0.1};
// How hard the reference pulls, against base parameters weighted by their
// standard deviations: enough to settle what the fit leaves open, too
// little to move what it determined.
const double kPull = 1e-3;

}  // namespace

KaIdentParamFile::KaIdentParamFile(const KaRobot& reference) : links_() {
  memset(geometry_, 0, sizeof geometry_);
  memset(offset_, 0, sizeof offset_);
  memset(range_, 0, sizeof range_);
  axis_ = reference.global().axis;
  const KaTransform& h = reference.global().homeT;
  base_[0] = h.translation()[0], base_[1] = h.translation()[1], base_[2] = h.translation()[2];
  base_[3] = h.rotation().w();
  for (int k = 0; k < 3; k++) base_[4 + k] = h.rotation().v()[k];
  for (int i = 0; i < kJoints && i < reference.noj(); i++) {
    const KaRobotDynamicsParamDH& l = reference.link(i);
    for (int k = 0; k < 4; k++) geometry_[i][k] = l.DH[k];
    for (int k = 0; k < 3; k++) offset_[i][k] = l.offset[k];
    range_[i][0] = l.qMin, range_[i][1] = l.qMax;
    Link& o = links_[i];
    o.mass = l.mass;
    for (int k = 0; k < 3; k++) o.com[k] = l.com[k];
    o.inertia[0] = l.Ixx, o.inertia[1] = l.Iyy, o.inertia[2] = l.Izz;
    o.rotor = l.Imotor;
    o.viscous = l.viscousFriction;
    o.coulombPlus = l.coulombPlus;
    o.coulombMinus = l.coulombMinus;
  }
  // A load in the hand becomes part of link 6 (its products of inertia,
  // which the file cannot hold, left out).
  const KaRobotDynamicsParamGlobal& g = reference.global();
  if (g.mass > 0) {
    Link& l = links_[kJoints - 1];
    const double m = l.mass + g.mass;
    double c[3];
    // Mass centre of link and load together. With 1 kg at x = 0 and 1 kg at x = 0.2, c[0] is 0.1
    // and shift() gives 0.01 for each body, so the inertias about y and z grow by 0.02 besides the
    // load's own.
    for (int k = 0; k < 3; k++) c[k] = (l.mass * l.com[k] + g.mass * g.com[k]) / m;
    for (int k = 0; k < 3; k++) {
      const int a = (k + 1) % 3, b = (k + 2) % 3;
      auto shift = [&](double mass, const double* r) {
        return mass * ((r[a] - c[a]) * (r[a] - c[a]) + (r[b] - c[b]) * (r[b] - c[b]));
      };
      const double gc[3] = {g.com[0], g.com[1], g.com[2]};
      l.inertia[k] += g.inertia[k] + shift(l.mass, l.com) + shift(g.mass, gc);
    }
    // Mass and centre are replaced only after the loop, because shift() needs the link's old ones
    // for all three axes.
    l.mass = m;
    for (int k = 0; k < 3; k++) l.com[k] = c[k];
  }
}

// Moves each link's inertia from its mass centre to the point r is measured from (parallel axis
// theorem), and adds products and first moments, the form baseOf() takes. For 2 kg at r = (0.1, 0,
// 0), XX gains nothing, YY and ZZ gain 0.02 and MX is 0.2. p must hold kFull doubles.
void KaIdentParamFile::fullParameters(double* p) const {
  memset(p, 0, sizeof(double) * KaIdentModel::kFull);
  for (int i = 0; i < kJoints; i++) {
    const Link& l = links_[i];
    double* pi = p + KaIdentModel::kPerJoint * i;
    const double r[3] = {offset_[i][0] + l.com[0], offset_[i][1] + l.com[1],
                         offset_[i][2] + geometry_[i][2] + l.com[2]};
    const double rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    pi[KaIdentModel::XX] = l.inertia[0] + l.mass * (rr - r[0] * r[0]);
    pi[KaIdentModel::YY] = l.inertia[1] + l.mass * (rr - r[1] * r[1]);
    pi[KaIdentModel::ZZ] = l.inertia[2] + l.mass * (rr - r[2] * r[2]);
    pi[KaIdentModel::XY] = -l.mass * r[0] * r[1];
    pi[KaIdentModel::XZ] = -l.mass * r[0] * r[2];
    pi[KaIdentModel::YZ] = -l.mass * r[1] * r[2];
    pi[KaIdentModel::MX] = l.mass * r[0];
    pi[KaIdentModel::MY] = l.mass * r[1];
    pi[KaIdentModel::MZ] = l.mass * r[2];
    pi[KaIdentModel::M] = l.mass;
    pi[KaIdentModel::IA] = l.rotor;
    pi[KaIdentModel::FV] = l.viscous;
    pi[KaIdentModel::FCP] = l.coulombPlus;
    pi[KaIdentModel::FCM] = l.coulombMinus;
  }
}

// Fits the links by damped least squares and returns the largest remaining misfit in standard
// deviations of the fit. INFINITY means that the counts of model and fit differ or are zero;
// links_ is then unchanged.
double KaIdentParamFile::solve(const KaIdentModel& model, const KaIdentFit& fit) {
  const int nb = model.baseCount();
  if (fit.count() != nb || nb == 0) return INFINITY;
  // Friction straight from the fit.
  std::vector<int> rigid;  // base parameters the links' values decide
  for (int b = 0; b < nb; b++) {
    const int lead = model.baseLead(b);
    const int i = lead / KaIdentModel::kPerJoint, k = lead % KaIdentModel::kPerJoint;
    if (k == KaIdentModel::FV || k == KaIdentModel::FCP || k == KaIdentModel::FCM) {
      if (!fit.determined(b)) continue;
      const double v = fmax(0.0, fit.value(b));
      if (k == KaIdentModel::FV) links_[i].viscous = v;
      if (k == KaIdentModel::FCP) links_[i].coulombPlus = v;
      if (k == KaIdentModel::FCM) links_[i].coulombMinus = v;
    } else if (fit.determined(b)) {
      rigid.push_back(b);
    }
  }
  const int nx = kJoints * kPerLink;
  // A link with mass is solved for through the second moments of its mass
  // about its centre (Sxx, Syy, Szz, each at least 0; Ixx = Syy + Szz, ...),
  // so that its principal inertias keep the triangle inequalities a body's
  // inertias have, and the file stays one its reader accepts. A link without
  // mass (link 1's lone axial inertia) is solved for through its inertias.
  bool moments[kJoints];
  // Decided once, before solving: a mass may reach 0 during the iterations, and the slots of x
  // would change meaning halfway if this were asked again.
  for (int i = 0; i < kJoints; i++) moments[i] = links_[i].mass > 0;
  // Inverts Ixx = Syy + Szz and its like. Inertias 0.03, 0.04, 0.05 give moments 0.03, 0.02, 0.01,
  // and unpack() gets Ixx back as 0.02 + 0.01. A negative moment is raised to 0, which changes the
  // inertias it came from.
  auto pack = [&](Eigen::VectorXd& x) {
    for (int i = 0; i < kJoints; i++) {
      const Link& l = links_[i];
      double in[3] = {l.inertia[0], l.inertia[1], l.inertia[2]};
      if (moments[i])
        for (int k = 0; k < 3; k++)
          in[k] = fmax(0.0, 0.5 * (l.inertia[(k + 1) % 3] + l.inertia[(k + 2) % 3] - l.inertia[k]));
      const double v[kPerLink] = {l.mass, l.com[0], l.com[1], l.com[2], in[0], in[1], in[2], l.rotor};
      for (int k = 0; k < kPerLink; k++) x(i * kPerLink + k) = v[k];
    }
  };
  // Writes into links_, so each trial point passes through the members. Negative masses, moments
  // and rotor inertias count as 0.
  auto unpack = [&](const Eigen::VectorXd& x) {
    for (int i = 0; i < kJoints; i++) {
      Link& l = links_[i];
      const double* v = x.data() + i * kPerLink;
      l.mass = fmax(0.0, v[0]);
      double in[3];
      for (int k = 0; k < 3; k++) l.com[k] = v[1 + k], in[k] = fmax(0.0, v[4 + k]);
      for (int k = 0; k < 3; k++) l.inertia[k] = moments[i] ? in[(k + 1) % 3] + in[(k + 2) % 3] : in[k];
      l.rotor = fmax(0.0, v[7]);
    }
  };
  // How far each fitted base parameter is trusted: its standard deviation,
  // but never closer than the rounding of its size.
  std::vector<double> sd(nb);
  for (int b : rigid) sd[b] = fmax(fit.sigma(b), 1e-7 * (fabs(fit.value(b)) + 1e-3));
  Eigen::VectorXd x0(nx), x(nx);
  pack(x0);
  x = x0;
  const int nr = (int)rigid.size() + nx;
  // The first rows are the misfits of the base parameters, the last nx rows the pull towards x0.
  // The pull gives each unknown an equation of its own; without it, unknowns the fit leaves open
  // would make the system singular.
  auto residual = [&](const Eigen::VectorXd& xv, Eigen::VectorXd& r) {
    unpack(xv);
    double p[KaIdentModel::kFull];
    fullParameters(p);
    std::vector<double> beta(nb);
    model.baseOf(p, beta.data());
    for (size_t j = 0; j < rigid.size(); j++) r(j) = (beta[rigid[j]] - fit.value(rigid[j])) / sd[rigid[j]];
    for (int j = 0; j < nx; j++) {
      // A mass that starts at 4 kg and moves by 2 kg costs 1e-3 * 2 / 4 = 5e-4. For values
      // starting near 0 the typical size prevents a division by almost nothing.
      const double s = fmax(fabs(x0(j)), kScale[j % kPerLink]);
      r(rigid.size() + j) = kPull * (xv(j) - x0(j)) / s;
    }
  };
  Eigen::VectorXd r(nr), rn(nr);
  Eigen::MatrixXd J(nr, nx);
  residual(x, r);
  double lambda = 1e-3;
  for (int it = 0; it < 100; it++) {
    for (int j = 0; j < nx; j++) {
      const double h = 1e-7 * fmax(fabs(x(j)), kScale[j % kPerLink]);
      Eigen::VectorXd xp = x, xm = x;
      xp(j) += h, xm(j) -= h;
      Eigen::VectorXd rp(nr), rm(nr);
      residual(xp, rp);
      residual(xm, rm);
      J.col(j) = (rp - rm) / (2 * h);
    }
    const Eigen::MatrixXd A = J.transpose() * J;
    const Eigen::VectorXd g = J.transpose() * r;
    bool better = false;
    for (int tries = 0; tries < 10 && !better; tries++) {
      Eigen::MatrixXd D = A;
      D.diagonal() += lambda * A.diagonal().cwiseMax(1e-12);
      Eigen::VectorXd xn = x - D.ldlt().solve(g);
      // Stay physical: no negative mass, second moment or inertia.
      for (int j = 0; j < nx; j++) {
        const int k = j % kPerLink;
        if ((k == 0 || k >= 4) && xn(j) < 0) xn(j) = 0;
      }
      residual(xn, rn);
      // Compared after clamping, so an accepted point is both within bounds and better. A failure
      // raises lambda tenfold for a shorter step, a success lowers it, and ten failures in a row
      // end the solve.
      if (rn.squaredNorm() < r.squaredNorm()) {
        const double gain = r.squaredNorm() - rn.squaredNorm();
        x = xn, r = rn, better = true;
        lambda = fmax(lambda * 0.3, 1e-12);
        if (gain < 1e-12 * (1 + r.squaredNorm())) it = 1000;
      } else {
        lambda *= 10;
      }
    }
    if (!better) break;
  }
  // residual() leaves its last trial in links_, which may be a rejected step, so the accepted
  // solution has to be put back.
  unpack(x);
  double worst = 0;
  for (size_t j = 0; j < rigid.size(); j++) {
    const double fitSd = fmax(fit.sigma(rigid[j]), 1e-300);
    // r was divided by the floored sd; this converts it to the fit's own sigma. A residual of 0.5
    // with sd 2e-7 and sigma 1e-7 counts as 1.
    worst = fmax(worst, fabs(r(j)) * sd[rigid[j]] / fitSd);
  }
  return worst;
}

std::string KaIdentParamFile::text(const std::string& comment) const {
  std::string text;
  size_t start = 0;
  while (start <= comment.size() && !comment.empty()) {
    size_t end = comment.find('\n', start);
    if (end == std::string::npos) end = comment.size();
    text += end > start ? "# " + comment.substr(start, end - start) + "\n" : "#\n";
    start = end + 1;
  }
  char buf[512];
  text +=
      "#\n# Units: m, rad, kg, kg m^2, N m s/rad, N m.\n\n"
      "# global id type axis   base x y z   qw qx qy qz   load cx cy cz  mass  ix iy iz   qMin qMax\n";
  // The load fields are zero because the constructor has merged the load into the last link;
  // giving it here too would count it twice.
  snprintf(buf, sizeof buf, "global  1  0  %d  %.9g %.9g %.9g  %.9g %.9g %.9g %.9g  0 0 0  0  0 0 0  0 0\n\n",
           axis_, base_[0], base_[1], base_[2], base_[3], base_[4], base_[5], base_[6]);
  text += buf;
  text +=
      "# link id type  alpha a d theta  mass  cx cy cz  Ixx Iyy Izz  Imotor\n"
      "#      viscous dynamicCoulomb staticCoulomb  qMin qMax  ox oy oz\n"
      "#      coulombPlus coulombMinus staticPlus staticMinus\n";
  for (int i = 0; i < kJoints; i++) {
    const Link& l = links_[i];
    snprintf(buf, sizeof buf, "link %d 0  %.9g %.9g %.9g %.9g  %.9g  %.9g %.9g %.9g  %.9g %.9g %.9g  %.9g\n",
             i + 1, geometry_[i][0], geometry_[i][1], geometry_[i][2], geometry_[i][3], l.mass, l.com[0],
             l.com[1], l.com[2], l.inertia[0], l.inertia[1], l.inertia[2], l.rotor);
    text += buf;
    // Breakaway is not seen in motion: each direction's sliding value.
    snprintf(buf, sizeof buf, "            %.9g  %.9g %.9g  %.9g %.9g  %.9g %.9g %.9g\n", l.viscous,
             0.5 * (l.coulombPlus + l.coulombMinus), fmax(l.coulombPlus, l.coulombMinus), range_[i][0],
             range_[i][1], offset_[i][0], offset_[i][1], offset_[i][2]);
    text += buf;
    snprintf(buf, sizeof buf, "            %.9g %.9g %.9g %.9g\n", l.coulombPlus, l.coulombMinus,
             l.coulombPlus, l.coulombMinus);
    text += buf;
  }
  return text;
}

// Returns 1 on success, or 0 after printing the reason. The text first goes through the parser of
// its reader, so values that it refuses are reported before the output is opened.
int KaIdentParamFile::write(const char* path, const std::string& comment) const {
  const std::string text = this->text(comment);
  KaArmParamFile check(kJoints);
  if (!check.parse(text, path)) {
    fprintf(stderr, "error: %s: the parameter file was not written: its reader refuses it (%s)\n", path,
            check.error().c_str());
    return 0;
  }
  KaAtomicFile out;
  if (!out.open(path) || fwrite(text.data(), 1, text.size(), out.stream()) != text.size() || !out.commit()) {
    fprintf(stderr, "error: %s: the parameter file was not written (%s: %s)\n", path, out.step(),
            strerror(out.error()));
    return 0;
  }
  return 1;
}
