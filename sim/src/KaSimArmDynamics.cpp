#include "sim/KaSimArmDynamics.h"

#include <math.h>

#include "robot/KaRobot.h"

namespace {

const double kGravity = 9.81;
// How far a joint's angle may go from its anchor before the anchor moves
// (see angle()).
const double kAnchorReach = 0.0625;

inline void cross(const double* a, const double* b, double* r) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  r[0] = x;
  r[1] = y;
  r[2] = z;
}

inline double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void matVec(const double* M, const double* v, double* r) {
  for (int i = 0; i < 3; i++) r[i] = M[3 * i] * v[0] + M[3 * i + 1] * v[1] + M[3 * i + 2] * v[2];
}

inline void matMul(const double* A, const double* B, double* C) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      C[3 * i + j] = A[3 * i] * B[j] + A[3 * i + 1] * B[3 + j] + A[3 * i + 2] * B[6 + j];
}

// R I R^T for a symmetric I: its upper triangle, mirrored.
inline void rotateInertia(const double* R, const double* I, double* out) {
  double RI[9];
  matMul(R, I, RI);
  for (int i = 0; i < 3; i++)
    for (int j = i; j < 3; j++)
      out[3 * i + j] = out[3 * j + i] =
          RI[3 * i] * R[3 * j] + RI[3 * i + 1] * R[3 * j + 1] + RI[3 * i + 2] * R[3 * j + 2];
}

// Inertia of a point mass m at r about the origin, added to I.
inline void addPointInertia(double m, const double* r, double* I) {
  const double mx = m * r[0], my = m * r[1], mz = m * r[2];
  const double xx = mx * r[0], yy = my * r[1], zz = mz * r[2];
  const double xy = mx * r[1], xz = mx * r[2], yz = my * r[2];
  I[0] += yy + zz;
  I[4] += xx + zz;
  I[8] += xx + yy;
  I[1] -= xy;
  I[3] -= xy;
  I[2] -= xz;
  I[6] -= xz;
  I[5] -= yz;
  I[7] -= yz;
}

}  // namespace

KaSimArmDynamics::KaSimArmDynamics(const KaRobot& model) : flag_(0), set_(false) {
  // A still, weightless arm until the model proves usable.
  for (int i = 0; i < kJoints; i++) {
    for (int k = 0; k < 9; k++) {
      before_[i].R[k] = (k % 4 == 0) ? 1.0 : 0.0;
      inertia_[i][k] = I_[i][k] = 0.0;
    }
    for (int k = 0; k < 3; k++)
      before_[i].p[k] = com_[i][k] = z_[i][k] = o_[i][k] = v_[i][k] = c_[i][k] = 0.0;
    twistOnly_[i] = false;
    anchor_[i] = 1e300;  // none yet
    anchorCos_[i] = 1.0;
    anchorSin_[i] = 0.0;
    z_[i][2] = 1.0;
    theta_[i] = mass_[i] = viscous_[i] = 0.0;
    coulomb_[i][0] = coulomb_[i][1] = breakaway_[i][0] = breakaway_[i][1] = 0.0;
    rotor_[i] = 1.0;
  }
  for (int k = 0; k < kJoints * kJoints; k++) rotorMatrix_[k] = 0.0;
  for (int k = 0; k < 9; k++) after_.R[k] = ee_.R[k] = (k % 4 == 0) ? 1.0 : 0.0;
  for (int k = 0; k < 3; k++) after_.p[k] = ee_.p[k] = up_[k] = 0.0;
  up_[2] = 1.0;
  if (model.flag() != 1 || model.noj() != kJoints) return;
  for (int i = 0; i < kJoints; i++)
    if (model.link(i).type != 0) return;

  const KaRobotDynamicsParamGlobal& g = model.global();
  const bool modified = g.type == 0;
  up_[2] = 0.0;
  up_[g.axis] = 1.0;

  // Base rotation from its unit quaternion.
  Frame base;
  {
    const double w = g.homeT.rotation().w();
    const KaVector3 v = g.homeT.rotation().v();
    const double x = v[0], y = v[1], z = v[2];
    const double R[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    for (int k = 0; k < 9; k++) base.R[k] = R[k];
    for (int k = 0; k < 3; k++) base.p[k] = g.homeT.translation()[k];
  }

  // twist(alpha, a): translation a along x, then rotation alpha about x.
  auto twist = [](double alpha, double a, Frame& f) {
    const double c = cos(alpha), s = sin(alpha);
    const double R[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    for (int k = 0; k < 9; k++) f.R[k] = R[k];
    f.p[0] = a;
    f.p[1] = f.p[2] = 0.0;
  };
  auto compose = [](const Frame& A, const Frame& B, Frame& C) {
    matMul(A.R, B.R, C.R);
    matVec(A.R, B.p, C.p);
    for (int k = 0; k < 3; k++) C.p[k] += A.p[k];
  };

  // From a joint's rotated frame to its link frame (P), and from a link
  // frame to the next joint's axis frame (Q).
  Frame P[kJoints], Q[kJoints];
  for (int i = 0; i < kJoints; i++) {
    const KaRobotDynamicsParamDH& l = model.link(i);
    Frame t, off;
    for (int k = 0; k < 9; k++) t.R[k] = off.R[k] = (k % 4 == 0) ? 1.0 : 0.0;
    t.p[0] = t.p[1] = 0.0;
    t.p[2] = l.DH[2];
    for (int k = 0; k < 3; k++) off.p[k] = l.offset[k];
    if (modified) {
      compose(t, off, P[i]);
      twist(l.DH[0], l.DH[1], Q[i]);
    } else {
      Frame tw, ttw;
      twist(l.DH[0], l.DH[1], tw);
      compose(t, tw, ttw);
      compose(ttw, off, P[i]);
      Q[i] = off;
      for (int k = 0; k < 3; k++) Q[i].p[k] = 0.0;
    }
    theta_[i] = l.DH[3];
  }
  compose(base, Q[0], before_[0]);
  for (int i = 1; i < kJoints; i++) compose(P[i - 1], Q[i], before_[i]);
  after_ = P[kJoints - 1];
  for (int i = 0; i < kJoints; i++) {
    const double* R = before_[i].R;
    twistOnly_[i] = i > 0 && R[0] == 1.0 && R[1] == 0.0 && R[2] == 0.0 && R[3] == 0.0 && R[6] == 0.0 &&
                    R[4] == R[8] && R[5] == -R[7];
  }

  for (int i = 0; i < kJoints; i++) {
    const KaRobotDynamicsParamDH& l = model.link(i);
    // The body in its link frame, with the load on the last link.
    double m = l.mass, c[3] = {l.com[0], l.com[1], l.com[2]};
    double I[9] = {l.Ixx, 0, 0, 0, l.Iyy, 0, 0, 0, l.Izz};
    if (i == kJoints - 1 && g.mass > 0) {
      const double m2 = g.mass, c2[3] = {g.com[0], g.com[1], g.com[2]};
      const double total = m + m2;
      double cc[3], r1[3], r2[3];
      for (int k = 0; k < 3; k++) {
        cc[k] = (m * c[k] + m2 * c2[k]) / total;
        r1[k] = c[k] - cc[k];
        r2[k] = c2[k] - cc[k];
      }
      I[0] += g.inertia[0];
      I[4] += g.inertia[1];
      I[8] += g.inertia[2];
      addPointInertia(m, r1, I);
      addPointInertia(m2, r2, I);
      m = total;
      for (int k = 0; k < 3; k++) c[k] = cc[k];
    }
    mass_[i] = m;
    matVec(P[i].R, c, com_[i]);
    for (int k = 0; k < 3; k++) com_[i][k] += P[i].p[k];
    rotateInertia(P[i].R, I, inertia_[i]);
    rotor_[i] = l.Imotor;
    viscous_[i] = l.viscousFriction;
    coulomb_[i][0] = l.coulombPlus;
    coulomb_[i][1] = l.coulombMinus;
    breakaway_[i][0] = fmax(l.staticPlus, l.coulombPlus);
    breakaway_[i][1] = fmax(l.staticMinus, l.coulombMinus);
  }
  flag_ = 1;
  double identity[kJoints * kJoints];
  for (int k = 0; k < kJoints * kJoints; k++) identity[k] = (k % (kJoints + 1) == 0) ? 1.0 : 0.0;
  coupleRotors(identity);
  const double zero[kJoints] = {0, 0, 0, 0, 0, 0};
  setPosition(zero);
}

void KaSimArmDynamics::coupleRotors(const double C[kJoints * kJoints]) {
  if (!flag_) return;
  for (int i = 0; i < kJoints; i++)
    for (int j = 0; j < kJoints; j++) {
      double r = 0.0;
      for (int k = 0; k < kJoints; k++) r += C[k * kJoints + i] * rotor_[k] * C[k * kJoints + j];
      rotorMatrix_[i * kJoints + j] = r;
    }
}

void KaSimArmDynamics::rotorInertia(double R[kJoints * kJoints]) const {
  for (int k = 0; k < kJoints * kJoints; k++) R[k] = rotorMatrix_[k];
}

// Cosine and sine of joint i's angle a. The arm's positions follow each
// other closely (the stages of a step, the next step), so they are taken
// from those of an anchor angle where one was computed in full, through the
// sum formulas and series for the small difference (accurate to a unit or
// two in the last place); a fresh anchor once the joint is further than
// kAnchorReach from it. The anchors are a pure function of the positions set
// before, so that runs repeat bit for bit.
void KaSimArmDynamics::angle(int i, double a, double& c, double& s) {
  const double d = a - anchor_[i];
  if (!(fabs(d) <= kAnchorReach)) {
    anchor_[i] = a;
    anchorCos_[i] = cos(a);
    anchorSin_[i] = sin(a);
    c = anchorCos_[i];
    s = anchorSin_[i];
    return;
  }
  // |d| <= 1/16: the first omitted terms are below 1e-20.
  const double d2 = d * d;
  const double sd = d + d * d2 * (-1.0 / 6 + d2 * (1.0 / 120 + d2 * (-1.0 / 5040 + d2 * (1.0 / 362880))));
  const double cm =
      d2 * (0.5 + d2 * (-1.0 / 24 + d2 * (1.0 / 720 + d2 * (-1.0 / 40320 + d2 * (1.0 / 3628800)))));
  // cos d = 1 - cm, kept apart so that the anchor's values enter unrounded.
  c = anchorCos_[i] - (anchorCos_[i] * cm + anchorSin_[i] * sd);
  s = anchorSin_[i] + (anchorCos_[i] * sd - anchorSin_[i] * cm);
}

void KaSimArmDynamics::setPosition(const double q[kJoints]) {
  if (!flag_) return;
  if (set_ && q[0] == q_[0] && q[1] == q_[1] && q[2] == q_[2] && q[3] == q_[3] && q[4] == q_[4] &&
      q[5] == q_[5])
    return;
  for (int i = 0; i < kJoints; i++) q_[i] = q[i];
  set_ = true;
  Frame K = {};  // the rotated frame of the joint before (the base at first)
  for (int i = 0; i < kJoints; i++) {
    Frame J;
    if (i == 0) {
      J = before_[0];
    } else if (twistOnly_[i]) {
      // A rotation about x alone: two columns of K turn, one stays.
      const double ca = before_[i].R[4], sa = before_[i].R[7];
      for (int r = 0; r < 3; r++) {
        J.R[3 * r] = K.R[3 * r];
        J.R[3 * r + 1] = K.R[3 * r + 1] * ca + K.R[3 * r + 2] * sa;
        J.R[3 * r + 2] = K.R[3 * r + 2] * ca - K.R[3 * r + 1] * sa;
      }
      matVec(K.R, before_[i].p, J.p);
      for (int k = 0; k < 3; k++) J.p[k] += K.p[k];
    } else {
      matMul(K.R, before_[i].R, J.R);
      matVec(K.R, before_[i].p, J.p);
      for (int k = 0; k < 3; k++) J.p[k] += K.p[k];
    }
    for (int k = 0; k < 3; k++) {
      z_[i][k] = J.R[3 * k + 2];
      o_[i][k] = J.p[k];
    }
    cross(o_[i], z_[i], v_[i]);
    double c, s;
    angle(i, q[i] + theta_[i], c, s);
    for (int r = 0; r < 3; r++) {
      K.R[3 * r] = c * J.R[3 * r] + s * J.R[3 * r + 1];
      K.R[3 * r + 1] = -s * J.R[3 * r] + c * J.R[3 * r + 1];
      K.R[3 * r + 2] = J.R[3 * r + 2];
      K.p[r] = J.p[r];
    }
    matVec(K.R, com_[i], c_[i]);
    for (int k = 0; k < 3; k++) c_[i][k] += K.p[k];
    rotateInertia(K.R, inertia_[i], I_[i]);
  }
  matMul(K.R, after_.R, ee_.R);
  matVec(K.R, after_.p, ee_.p);
  for (int k = 0; k < 3; k++) ee_.p[k] += K.p[k];
}

// Composite rigid bodies: M(j, i), j <= i, is the torque about joint j's
// axis that the bodies i..6 need to turn at unit rate about joint i's axis.
void KaSimArmDynamics::inertia(double M[kJoints * kJoints]) const {
  if (!flag_) {
    for (int k = 0; k < kJoints * kJoints; k++) M[k] = (k % (kJoints + 1) == 0) ? 1.0 : 0.0;
    return;
  }
  double m = 0.0, h[3] = {0, 0, 0}, IO[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // about the world origin
  for (int i = kJoints - 1; i >= 0; i--) {
    m += mass_[i];
    for (int k = 0; k < 3; k++) h[k] += mass_[i] * c_[i][k];
    for (int k = 0; k < 9; k++) IO[k] += I_[i][k];
    addPointInertia(mass_[i], c_[i], IO);

    const double* w = z_[i];
    const double* v = v_[i];  // velocity of the point at the origin
    double p[3], L[3], t[3];
    cross(w, h, p);
    for (int k = 0; k < 3; k++) p[k] += m * v[k];
    matVec(IO, w, L);
    cross(h, v, t);
    for (int k = 0; k < 3; k++) L[k] += t[k];
    // About joint j's axis: z_j . (L - o_j x p) = z_j . L + p . (o_j x z_j).
    for (int j = 0; j <= i; j++) M[j * kJoints + i] = M[i * kJoints + j] = dot(z_[j], L) + dot(p, v_[j]);
  }
  for (int k = 0; k < kJoints * kJoints; k++) M[k] += rotorMatrix_[k];
}

// Recursive Newton-Euler at zero joint acceleration, in world coordinates
// about the world origin, gravity as an upward acceleration of the base.
// Each link's motion is its angular velocity w and the velocity vo of its
// point at the origin (joint i adds z_i dq_i and v_i dq_i), its
// acceleration likewise (dw, ao); its force F and moment about the origin
// are summed from the tip, and joint i takes z_i . moment + v_i . F.
void KaSimArmDynamics::bias(const double dq[kJoints], double tau[kJoints]) const {
  if (!flag_) {
    for (int i = 0; i < kJoints; i++) tau[i] = 0.0;
    return;
  }
  double F[kJoints][3], N[kJoints][3];
  double w[3] = {0, 0, 0}, vo[3] = {0, 0, 0}, dw[3] = {0, 0, 0}, ao[3];
  for (int k = 0; k < 3; k++) ao[k] = kGravity * up_[k];
  for (int i = 0; i < kJoints; i++) {
    double sw[3], sv[3], t[3], u[3];
    for (int k = 0; k < 3; k++) {
      sw[k] = z_[i][k] * dq[i];
      sv[k] = v_[i][k] * dq[i];
    }
    // The joint's axis moves with the link before it: (w, vo) x (sw, sv).
    cross(w, sw, t);
    for (int k = 0; k < 3; k++) dw[k] += t[k];
    cross(w, sv, t);
    cross(vo, sw, u);
    for (int k = 0; k < 3; k++) {
      ao[k] += t[k] + u[k];
      w[k] += sw[k];
      vo[k] += sv[k];
    }
    // The centre of mass: velocity vo + w x c, acceleration
    // ao + dw x c + w x (its velocity).
    const double* c = c_[i];
    double vc[3], ac[3];
    cross(w, c, t);
    for (int k = 0; k < 3; k++) vc[k] = vo[k] + t[k];
    cross(dw, c, t);
    cross(w, vc, u);
    for (int k = 0; k < 3; k++) {
      ac[k] = ao[k] + t[k] + u[k];
      F[i][k] = mass_[i] * ac[k];
    }
    double Iw[3];
    matVec(I_[i], dw, N[i]);
    matVec(I_[i], w, Iw);
    cross(w, Iw, t);
    cross(c, F[i], u);
    for (int k = 0; k < 3; k++) N[i][k] += t[k] + u[k];  // about the origin
  }
  double f[3] = {0, 0, 0}, n[3] = {0, 0, 0};
  for (int i = kJoints - 1; i >= 0; i--) {
    for (int k = 0; k < 3; k++) {
      n[k] += N[i][k];
      f[k] += F[i][k];
    }
    tau[i] = dot(z_[i], n) + dot(v_[i], f);
  }
}

void KaSimArmDynamics::gravity(double tau[kJoints]) const {
  const double rest[kJoints] = {0, 0, 0, 0, 0, 0};
  bias(rest, tau);
}

double KaSimArmDynamics::potentialEnergy() const {
  if (!flag_) return 0.0;
  double e = 0.0;
  for (int i = 0; i < kJoints; i++) e += mass_[i] * kGravity * dot(up_, c_[i]);
  return e;
}

void KaSimArmDynamics::wrist(double R[9], double p[3], double J[kJoints * kJoints]) const {
  for (int k = 0; k < 9; k++) R[k] = ee_.R[k];
  for (int k = 0; k < 3; k++) p[k] = ee_.p[k];
  for (int j = 0; j < kJoints; j++) {
    double r[3], v[3];
    for (int k = 0; k < 3; k++) r[k] = ee_.p[k] - o_[j][k];
    cross(z_[j], r, v);
    for (int k = 0; k < 3; k++) {
      J[k * kJoints + j] = flag_ ? v[k] : 0.0;
      J[(3 + k) * kJoints + j] = flag_ ? z_[j][k] : 0.0;
    }
  }
}
