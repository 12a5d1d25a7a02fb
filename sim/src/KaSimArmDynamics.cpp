#include "sim/KaSimArmDynamics.h"
#include "sim/KaSimHotPath.h"

#include <math.h>

#include "robot/KaRobot.h"

namespace {

const double kGravity = 9.81;
// How far a joint's angle may go from its anchor before the anchor moves
// (see angle()).
const double kAnchorReach = 0.0625;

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

typedef double Vec4 __attribute__((vector_size(32)));

#if defined(__GNUC__) && !defined(__clang__)
typedef long long Lanes4 __attribute__((vector_size(32)));
inline Vec4 yzx(Vec4 a) { return __builtin_shuffle(a, Lanes4{1, 2, 0, 3}); }
#else
inline Vec4 yzx(Vec4 a) { return Vec4{a[1], a[2], a[0], a[3]}; }
#endif

// a x b, as Y(a Y(b) - Y(a) b).
inline Vec4 cross(Vec4 a, Vec4 b) { return yzx(a * yzx(b) - yzx(a) * b); }

// The sum of the first three lanes.
inline double sum3(Vec4 a) { return a[0] + a[1] + a[2]; }

}  // namespace

KaSimArmDynamics::KaSimArmDynamics(const KaRobot& model) : flag_(0), x_(), set_(false) {
  // A still, weightless arm until the model proves usable.
  for (int i = 0; i < kJoints; i++) {
    for (int k = 0; k < 9; k++) {
      before_[i].R[k] = (k % 4 == 0) ? 1.0 : 0.0;
      inertia_[i][k] = 0.0;
    }
    for (int k = 0; k < 3; k++) before_[i].p[k] = com_[i][k] = 0.0;
    Axis& x = x_[i];
    x.z = x.zY = x.zYY = x.o = x.v = x.vY = x.c = x.cY = x.cYY = x.D = x.P = x.Q = Vec4{0.0, 0.0, 0.0, 0.0};
    x.z[2] = x.zY[1] = x.zYY[0] = 1.0;
    twistOnly_[i] = false;
    anchor_[i] = 1e300;  // none yet
    anchorCos_[i] = 1.0;
    anchorSin_[i] = 0.0;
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
inline __attribute__((always_inline)) void KaSimArmDynamics::angle(int i, double a, double& c, double& s) {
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

KA_SIM_HOT void KaSimArmDynamics::setPosition(const double q[kJoints]) {
  if (!flag_) return;
  if (set_ && q[0] == q_[0] && q[1] == q_[1] && q[2] == q_[2] && q[3] == q_[3] && q[4] == q_[4] &&
      q[5] == q_[5])
    return;
  for (int i = 0; i < kJoints; i++) q_[i] = q[i];
  set_ = true;
  // The rotated frame of the joint before (its columns K0, K1, K2 and its
  // origin Kp), then the joint's axis frame (J0, J1, J2, Jp).
  Vec4 K0 = {1, 0, 0, 0}, K1 = {0, 1, 0, 0}, K2 = {0, 0, 1, 0}, Kp = {0, 0, 0, 0};
  for (int i = 0; i < kJoints; i++) {
    const double* B = before_[i].R;
    const double* b = before_[i].p;
    Vec4 J0, J1, J2;
    if (i > 0 && twistOnly_[i]) {
      // A rotation about x alone: two columns of K turn, one stays.
      const double ca = B[4], sa = B[7];
      J0 = K0;
      J1 = K1 * ca + K2 * sa;
      J2 = K2 * ca - K1 * sa;
    } else {
      J0 = K0 * B[0] + K1 * B[3] + K2 * B[6];
      J1 = K0 * B[1] + K1 * B[4] + K2 * B[7];
      J2 = K0 * B[2] + K1 * B[5] + K2 * B[8];
    }
    const Vec4 Jp = Kp + K0 * b[0] + K1 * b[1] + K2 * b[2];
    Axis& x = x_[i];
    x.z = J2;
    x.zY = yzx(J2);
    x.zYY = yzx(x.zY);
    x.o = Jp;
    x.v = yzx(Jp * x.zY - yzx(Jp) * J2);
    x.vY = yzx(x.v);
    double c, s;
    angle(i, q[i] + theta_[i], c, s);
    K0 = J0 * c + J1 * s;
    K1 = J1 * c - J0 * s;
    K2 = J2;
    Kp = Jp;
    const double* m = com_[i];
    x.c = Kp + K0 * m[0] + K1 * m[1] + K2 * m[2];
    x.cY = yzx(x.c);
    x.cYY = yzx(x.cY);
    // The inertia about the centre of mass, K I K^T = T K^T with T = K I:
    // element (r, s) is the sum over k of T_k(r) K_k(s).
    const double* I = inertia_[i];
    const Vec4 T0 = K0 * I[0] + K1 * I[3] + K2 * I[6];
    const Vec4 T1 = K0 * I[1] + K1 * I[4] + K2 * I[7];
    const Vec4 T2 = K0 * I[2] + K1 * I[5] + K2 * I[8];
    x.D = T0 * K0 + T1 * K1 + T2 * K2;
    x.P = T0 * yzx(K0) + T1 * yzx(K1) + T2 * x.zY;  // (0, 1), (1, 2), (2, 0)
    x.Q = yzx(yzx(x.P));                            // (0, 2), (1, 0), (2, 1)
  }
  const double* A = after_.R;
  const double* a = after_.p;
  const Vec4 E[3] = {K0 * A[0] + K1 * A[3] + K2 * A[6], K0 * A[1] + K1 * A[4] + K2 * A[7],
                     K0 * A[2] + K1 * A[5] + K2 * A[8]};
  const Vec4 Ep = Kp + K0 * a[0] + K1 * a[1] + K2 * a[2];
  for (int r = 0; r < 3; r++) {
    for (int k = 0; k < 3; k++) ee_.R[3 * r + k] = E[k][r];
    ee_.p[r] = Ep[r];
  }
}

// Composite rigid bodies: M(j, i), j <= i, is the torque about joint j's
// axis that the bodies i..6 need to turn at unit rate about joint i's axis.
KA_SIM_HOT void KaSimArmDynamics::inertia(double M[kJoints * kJoints]) const {
  if (!flag_) {
    for (int k = 0; k < kJoints * kJoints; k++) M[k] = (k % (kJoints + 1) == 0) ? 1.0 : 0.0;
    return;
  }
  // The bodies from the tip to body i: mass m, first moment h (and Y(h))
  // and inertia (D, P, Q), about the world origin.
  const Vec4 ones = {1.0, 1.0, 1.0, 0.0};
  double m = 0.0;
  Vec4 h = {0, 0, 0, 0}, hY = h, D = h, P = h, Q = h;
  for (int i = kJoints - 1; i >= 0; i--) {
    const Axis& x = x_[i];
    const Vec4 mc = x.c * mass_[i];
    m += mass_[i];
    h += mc;
    hY += x.cY * mass_[i];
    // Its own inertia about its centre, and its mass there: m (|c|^2 - c c^T).
    D += x.D - mc * x.c + ones * sum3(mc * x.c);
    P += x.P - mc * x.cY;
    Q += x.Q - mc * x.cYY;

    // Momentum p and angular momentum L about the origin of the bodies
    // turning about joint i at unit rate: w = z, velocity v at the origin.
    const Vec4 p = yzx(x.z * hY - x.zY * h) + x.v * m;
    const Vec4 L = D * x.z + P * x.zY + Q * x.zYY + yzx(h * x.vY - hY * x.v);
    // About joint j's axis: z_j . (L - o_j x p) = z_j . L + p . (o_j x z_j).
    for (int j = 0; j <= i; j++) M[j * kJoints + i] = M[i * kJoints + j] = sum3(x_[j].z * L + x_[j].v * p);
  }
  for (int k = 0; k < kJoints * kJoints; k++) M[k] += rotorMatrix_[k];
}

// Recursive Newton-Euler at zero joint acceleration, in world coordinates
// about the world origin, gravity as an upward acceleration of the base.
// Each link's motion is its angular velocity w and the velocity vo of its
// point at the origin (joint i adds z_i dq_i and v_i dq_i), its
// acceleration likewise (dw, ao); its force F and moment about the origin
// are summed from the tip, and joint i takes z_i . moment + v_i . F.
KA_SIM_HOT void KaSimArmDynamics::bias(const double dq[kJoints], double tau[kJoints]) const {
  if (!flag_) {
    for (int i = 0; i < kJoints; i++) tau[i] = 0.0;
    return;
  }
  // Each running vector with its turned forms, so that a cross product
  // a x b = Y(a Y(b) - Y(a) b) costs one turn, and several summed share it.
  Vec4 F[kJoints], N[kJoints];
  const Vec4 zero = {0, 0, 0, 0};
  Vec4 w = zero, wY = zero, wYY = zero, vo = zero, voY = zero;
  Vec4 dw = zero, dwY = zero, dwYY = zero;
  Vec4 ao = Vec4{up_[0], up_[1], up_[2], 0.0} * kGravity, aoY = yzx(ao);
  for (int i = 0; i < kJoints; i++) {
    const Axis& x = x_[i];
    const double r = dq[i];
    const Vec4 sw = x.z * r, swY = x.zY * r;
    const Vec4 sv = x.v * r, svY = x.vY * r;
    // The joint's axis moves with the link before it: (w, vo) x (sw, sv).
    const Vec4 ddw = yzx(w * swY - wY * sw);
    dw += ddw;
    dwY += yzx(ddw);
    dwYY += yzx(yzx(ddw));
    const Vec4 dao = yzx(w * svY - wY * sv + vo * swY - voY * sw);
    ao += dao;
    aoY += yzx(dao);
    w += sw;
    wY += swY;
    wYY += x.zYY * r;
    vo += sv;
    voY += svY;
    // The centre of mass: velocity vc = vo + w x c, acceleration
    // ac = ao + dw x c + w x vc.
    const Vec4 dvc = yzx(w * x.cY - wY * x.c);
    const Vec4 vc = vo + dvc, vcY = voY + yzx(dvc);
    const Vec4 dac = yzx(dw * x.cY - dwY * x.c + w * vcY - wY * vc);
    F[i] = (ao + dac) * mass_[i];
    const Vec4 FY = (aoY + yzx(dac)) * mass_[i];
    // Moment about the origin: I dw + w x I w + c x F.
    const Vec4 Iw = x.D * w + x.P * wY + x.Q * wYY;
    N[i] = x.D * dw + x.P * dwY + x.Q * dwYY + yzx(w * yzx(Iw) - wY * Iw + x.c * FY - x.cY * F[i]);
  }
  Vec4 f = zero, n = zero;
  for (int i = kJoints - 1; i >= 0; i--) {
    n += N[i];
    f += F[i];
    tau[i] = sum3(x_[i].z * n + x_[i].v * f);
  }
}

void KaSimArmDynamics::gravity(double tau[kJoints]) const {
  const double rest[kJoints] = {0, 0, 0, 0, 0, 0};
  bias(rest, tau);
}

double KaSimArmDynamics::potentialEnergy() const {
  if (!flag_) return 0.0;
  double e = 0.0;
  for (int i = 0; i < kJoints; i++) {
    const Vec4& c = x_[i].c;
    e += mass_[i] * kGravity * (up_[0] * c[0] + up_[1] * c[1] + up_[2] * c[2]);
  }
  return e;
}

KA_SIM_HOT void KaSimArmDynamics::wrist(double R[9], double p[3], double J[kJoints * kJoints]) const {
  for (int k = 0; k < 9; k++) R[k] = ee_.R[k];
  for (int k = 0; k < 3; k++) p[k] = ee_.p[k];
  const Vec4 e = {ee_.p[0], ee_.p[1], ee_.p[2], 0.0};
  for (int j = 0; j < kJoints; j++) {
    const Vec4 v = cross(x_[j].z, e - x_[j].o);
    for (int k = 0; k < 3; k++) {
      J[k * kJoints + j] = flag_ ? v[k] : 0.0;
      J[(3 + k) * kJoints + j] = flag_ ? x_[j].z[k] : 0.0;
    }
  }
}
