#include "robot/eom560.h"

#include <float.h>
#include <math.h>

// Link constants of the arm (metres), in the modified Denavit-Hartenberg
// convention of B. Armstrong, O. Khatib, J. Burdick, "The explicit dynamic
// model and inertial parameters of the PUMA 560 arm", IEEE ICRA 1986: a2 and
// a3 are their a(2) and a(3), d3 is their 0.2435 - 0.0934 (the shoulder
// offset) and d4 their d(4). The inertial coefficients below are written out
// term by term for this arm; data/puma560.param says how they compare with
// that paper's links.
static const double a2 = 0.4318;
static const double a3 = -0.0203;
static const double d3 = 0.1501;
static const double d4 = 0.4331;

// How many units in the last place of |P| inverse kinematics takes a single
// precision wrist position to be off by (a wrist frame computed in single
// precision is off by about one).
static const double kPositionUlps = 4.0;

// The Coriolis term is some six hundred operations on four-float vectors.
// Where the processor has AVX its three-operand instructions save the copies
// that SSE's two-operand ones need (a third of the instructions); the same
// operations in the same order, so the same results. The loader picks the
// version once.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define KA_EOM_CLONES __attribute__((target_clones("avx", "default")))
#else
#define KA_EOM_CLONES
#endif

// The cache shared by every function of the module.
static float cosine[6];
static float sine[6];
static float S23;
static float C23;

extern "C" {

void eomInit(const KaVector6& q) {
  cosine[0] = cosf(q.elementAt(0));
  sine[0] = sinf(q.elementAt(0));
  cosine[1] = cosf(q.elementAt(1));
  sine[1] = sinf(q.elementAt(1));
  cosine[2] = cosf(q.elementAt(2));
  sine[2] = sinf(q.elementAt(2));
  cosine[3] = cosf(q.elementAt(3));
  sine[3] = sinf(q.elementAt(3));
  cosine[4] = cosf(q.elementAt(4));
  sine[4] = sinf(q.elementAt(4));
  cosine[5] = cosf(q.elementAt(5));
  sine[5] = sinf(q.elementAt(5));
  S23 = sine[1] * cosine[2] + cosine[1] * sine[2];
  C23 = cosine[1] * cosine[2] - sine[1] * sine[2];
}

void eomGetWristFrame(KaMatrix3& R, KaVector3& P) {
  const float c1 = cosine[0], c2 = cosine[1], c4 = cosine[3], c5 = cosine[4], c6 = cosine[5];
  const float s1 = sine[0], s2 = sine[1], s4 = sine[3], s5 = sine[4], s6 = sine[5];

  const double termC = d4 * S23 + a3 * C23;
  const double termE = d4 * C23 - a3 * S23;
  const double reach = termC + a2 * c2;
  const double height = termE - a2 * s2;
  const float termP = S23 * c5 + C23 * c4 * s5;

  P.elementAt(0) = c1 * reach - s1 * d3;
  P.elementAt(1) = s1 * reach + c1 * d3;
  P.elementAt(2) = height;

  const float u = C23 * c4 * c5 - S23 * s5;
  const float w = C23 * s5 + S23 * c4 * c5;
  const float x1 = u * c6 - C23 * s4 * s6;
  const float x2 = c4 * s6 + s4 * c5 * c6;
  const float y1 = u * s6 + C23 * s4 * c6;
  const float y2 = c4 * c6 - s4 * c5 * s6;

  R.elementAt(0, 0) = x1 * c1 - x2 * s1;
  R.elementAt(1, 0) = x1 * s1 + x2 * c1;
  R.elementAt(2, 0) = -w * c6 + S23 * s4 * s6;
  R.elementAt(0, 1) = -y1 * c1 - y2 * s1;
  R.elementAt(1, 1) = -y1 * s1 + y2 * c1;
  R.elementAt(2, 1) = w * s6 + S23 * s4 * c6;
  R.elementAt(0, 2) = termP * c1 - s1 * s4 * s5;
  R.elementAt(1, 2) = termP * s1 + c1 * s4 * s5;
  R.elementAt(2, 2) = C23 * c5 - S23 * c4 * s5;
}

// The angles of joints 1 to 3 put the wrist centre at P; R then fixes the
// wrist. With R3 the orientation at (q1, q2, q3, 0, 0, 0), R = R3 W where W
// = Rz(q4) Ry(q5) Rz(q6) (the wrist frame at q1 = q2 = q3 = 0).
//   Joint 1: Px^2 + Py^2 = reach^2 + d3^2, reach of either sign (shoulder
//     right, left); q1 = atan2(Py, Px) - atan2(d3, reach).
//   Joint 3: reach^2 + height^2 = a2^2 + a3^2 + d4^2 + 2 a2 (d4 s3 + a3 c3),
//     two angles (elbow up, down).
//   Joint 2: with A = a2 + d4 s3 + a3 c3 and B = d4 c3 - a3 s3, reach =
//     A c2 + B s2 and height = B c2 - A s2.
//   Wrist: W = R3^T R; q5 = atan2(+-sqrt(W02^2 + W12^2), W22), and for s5 of
//     either sign q4 = atan2(W12 / s5, W02 / s5), q6 = atan2(W21 / s5,
//     -W20 / s5).
int eomInverseKinematics(const KaMatrix3& R, const KaVector3& P, KaVector6 q[8]) {
  const double px = P.elementAt(0), py = P.elementAt(1), pz = P.elementAt(2);
  if (!isfinite(px) || !isfinite(py) || !isfinite(pz)) return 0;
  // P is single precision, and a wrist frame computed in it (eomGetWristFrame)
  // is off by a few units in the last place of its largest terms, of the
  // order of |P|: each component is taken as known to within delta. Near the
  // shoulder's singularity (the wrist centre on the cylinder of radius d3
  // round joint 1's axis) px^2 + py^2 is then known to within 2 |Pxy| delta
  // + delta^2, near the elbow's (straight) |P|^2 to within 2 |P| delta +
  // delta^2: a point that far past either surface is on it.
  const double pxy = sqrt(px * px + py * py);
  const double pNorm = sqrt(px * px + py * py + pz * pz);
  const double delta = kPositionUlps * FLT_EPSILON * pNorm;
  const double rho2 = px * px + py * py - d3 * d3;
  if (!(rho2 > -(2 * pxy * delta + delta * delta))) return 0;
  const double reachAbs = rho2 > 0 ? sqrt(rho2) : 0.0;
  const double rho3 = sqrt(d4 * d4 + a3 * a3);
  const double beta = atan2(a3, d4);
  // Either solution of joint 3 for the wrist centre's distance from the
  // shoulder, the same for both shoulders.
  const double K = (reachAbs * reachAbs + pz * pz - a2 * a2 - a3 * a3 - d4 * d4) / (2 * a2);
  double ratio = K / rho3;
  if (!(fabs(ratio) <= 1 + (2 * pNorm * delta + delta * delta) / (2 * a2 * rho3))) return 0;
  if (ratio > 1) ratio = 1;
  if (ratio < -1) ratio = -1;
  const double alpha = asin(ratio);
  double Rm[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) Rm[i][j] = R.elementAt(i, j);

  int n = 0;
  for (int shoulder = 0; shoulder < 2; shoulder++) {
    const double reach = shoulder == 0 ? reachAbs : -reachAbs;
    const double q1 = atan2(py, px) - atan2(d3, reach);
    const double c1 = cos(q1), s1 = sin(q1);
    for (int elbow = 0; elbow < 2; elbow++) {
      const double q3 = elbow == 0 ? alpha - beta : M_PI - alpha - beta;
      const double s3 = sin(q3), c3 = cos(q3);
      const double A = a2 + d4 * s3 + a3 * c3, B = d4 * c3 - a3 * s3;
      const double q2 = atan2(B * reach - A * pz, A * reach + B * pz);
      const double S = sin(q2 + q3), C = cos(q2 + q3);
      // W = R3^T R with R3 = [C c1, -s1, S c1; C s1, c1, S s1; -S, 0, C].
      const double R3[3][3] = {{C * c1, -s1, S * c1}, {C * s1, c1, S * s1}, {-S, 0, C}};
      double W[3][3];
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) W[i][j] = R3[0][i] * Rm[0][j] + R3[1][i] * Rm[1][j] + R3[2][i] * Rm[2][j];
      const double s5 = sqrt(W[0][2] * W[0][2] + W[1][2] * W[1][2]);
      // q4 + q6 and q4 - q6 from the well-conditioned elements: W00 + W11 =
      // (1 + c5) cos(q4 + q6), W10 - W01 = (1 + c5) sin(q4 + q6), W00 - W11 =
      // (c5 - 1) cos(q4 - q6), W10 + W01 = (c5 - 1) sin(q4 - q6). q6 follows
      // from q4 through the one of them that the wrist's bend leaves
      // defined, so that a nearly straight wrist still gives the frame back.
      const double sum = atan2(W[1][0] - W[0][1], W[0][0] + W[1][1]);
      const double diff = atan2(-(W[1][0] + W[0][1]), -(W[0][0] - W[1][1]));
      const double q4a = s5 < 1e-9 ? 0.0 : atan2(W[1][2], W[0][2]);
      const double q5a = atan2(s5, W[2][2]);
      const double q6a = W[2][2] >= 0 ? sum - q4a : q4a - diff;
      for (int flip = 0; flip < 2; flip++) {
        const double q4 = flip == 0 ? q4a : q4a + M_PI;
        const double q5 = flip == 0 ? q5a : -q5a;
        const double q6 = flip == 0 ? q6a : q6a + M_PI;
        const double sol[6] = {q1, q2, q3, q4, q5, q6};
        KaVector6& out = q[n];
        for (int i = 0; i < 6; i++) {
          double a = remainder(sol[i], 2 * M_PI);
          if (a <= -M_PI) a += 2 * M_PI;
          out.elementAt(i) = (float)a;
        }
        // Solutions that coincide (at a singularity) are given once.
        int same = 0;
        for (int m = 0; m < n && !same; m++) {
          int equal = 1;
          for (int i = 0; i < 6 && equal; i++) {
            const double d = remainder((double)q[m].elementAt(i) - out.elementAt(i), 2 * M_PI);
            equal = fabs(d) < 1e-6;
          }
          same = equal;
        }
        if (!same) n++;
      }
    }
  }
  return n;
}

void eomGetJacobian(KaMatrix6& J) {
  const float c1 = cosine[0], c2 = cosine[1], c4 = cosine[3], c5 = cosine[4];
  const float s1 = sine[0], s2 = sine[1], s4 = sine[3], s5 = sine[4];

  const double termC = d4 * S23 + a3 * C23;
  const double termE = d4 * C23 - a3 * S23;
  const double reach = termC + a2 * c2;
  const double height = termE - a2 * s2;
  const float termP = S23 * c5 + C23 * c4 * s5;

  J.elementAt(0, 0) = -s1 * reach - c1 * d3;
  J.elementAt(0, 1) = c1 * height;
  J.elementAt(0, 2) = c1 * termE;
  J.elementAt(0, 3) = 0.0f;
  J.elementAt(0, 4) = 0.0f;
  J.elementAt(0, 5) = 0.0f;

  J.elementAt(1, 0) = c1 * reach - s1 * d3;
  J.elementAt(1, 1) = s1 * height;
  J.elementAt(1, 2) = s1 * termE;
  J.elementAt(1, 3) = 0.0f;
  J.elementAt(1, 4) = 0.0f;
  J.elementAt(1, 5) = 0.0f;

  J.elementAt(2, 0) = 0.0f;
  J.elementAt(2, 1) = -reach;
  J.elementAt(2, 2) = -termC;
  J.elementAt(2, 3) = 0.0f;
  J.elementAt(2, 4) = 0.0f;
  J.elementAt(2, 5) = 0.0f;

  J.elementAt(3, 0) = 0.0f;
  J.elementAt(3, 1) = -s1;
  J.elementAt(3, 2) = -s1;
  J.elementAt(3, 3) = c1 * S23;
  J.elementAt(3, 4) = -c1 * C23 * s4 - s1 * c4;
  J.elementAt(3, 5) = termP * c1 - s1 * s4 * s5;

  J.elementAt(4, 0) = 0.0f;
  J.elementAt(4, 1) = c1;
  J.elementAt(4, 2) = c1;
  J.elementAt(4, 3) = s1 * S23;
  J.elementAt(4, 4) = -s1 * C23 * s4 + c1 * c4;
  J.elementAt(4, 5) = termP * s1 + c1 * s4 * s5;

  J.elementAt(5, 0) = 1.0f;
  J.elementAt(5, 1) = 0.0f;
  J.elementAt(5, 2) = 0.0f;
  J.elementAt(5, 3) = C23;
  J.elementAt(5, 4) = S23 * s4;
  J.elementAt(5, 5) = C23 * c5 - S23 * c4 * s5;
}

void eomGetJacobianDot(KaMatrix6& Jdot, const KaVector6& dq) {
  const float c1 = cosine[0], c2 = cosine[1], c4 = cosine[3], c5 = cosine[4];
  const float s1 = sine[0], s2 = sine[1], s4 = sine[3], s5 = sine[4];
  const float dq1 = dq.elementAt(0), dq2 = dq.elementAt(1), dq3 = dq.elementAt(2);
  const float dq4 = dq.elementAt(3), dq5 = dq.elementAt(4);
  const float dq23 = dq2 + dq3;

  const double termC = d4 * S23 + a3 * C23;
  const double termE = d4 * C23 - a3 * S23;
  const double reach = termC + a2 * c2;
  const double height = termE - a2 * s2;
  const float termP = S23 * c5 + C23 * c4 * s5;

  const double termA = termE * dq23 - a2 * s2 * dq2;
  const double termB = -termC * dq23;
  const float termK = -s4 * s5 * dq4 + c4 * c5 * dq5;
  const float termL = -S23 * s4 * dq23 + C23 * c4 * dq4;
  const float termM = C23 * c5 * dq23 - S23 * s5 * dq5;
  const float termN = c4 * s5 * dq4 + s4 * c5 * dq5;
  const float termQ = -S23 * c4 * s5 * dq23 + C23 * termK + termM;

  Jdot.elementAt(0, 0) = -c1 * reach * dq1 - s1 * termA + s1 * d3 * dq1;
  Jdot.elementAt(0, 1) = -s1 * height * dq1 + c1 * (termB - a2 * c2 * dq2);
  Jdot.elementAt(0, 2) = -s1 * termE * dq1 + c1 * termB;
  Jdot.elementAt(0, 3) = 0.0f;
  Jdot.elementAt(0, 4) = 0.0f;
  Jdot.elementAt(0, 5) = 0.0f;

  Jdot.elementAt(1, 0) = -s1 * reach * dq1 + c1 * termA - c1 * d3 * dq1;
  Jdot.elementAt(1, 1) = c1 * height * dq1 + s1 * (termB - a2 * c2 * dq2);
  Jdot.elementAt(1, 2) = c1 * termE * dq1 + s1 * termB;
  Jdot.elementAt(1, 3) = 0.0f;
  Jdot.elementAt(1, 4) = 0.0f;
  Jdot.elementAt(1, 5) = 0.0f;

  Jdot.elementAt(2, 0) = 0.0f;
  Jdot.elementAt(2, 1) = -termA;
  Jdot.elementAt(2, 2) = -termE * dq23;
  Jdot.elementAt(2, 3) = 0.0f;
  Jdot.elementAt(2, 4) = 0.0f;
  Jdot.elementAt(2, 5) = 0.0f;

  Jdot.elementAt(3, 0) = 0.0f;
  Jdot.elementAt(3, 1) = -c1 * dq1;
  Jdot.elementAt(3, 2) = -c1 * dq1;
  Jdot.elementAt(3, 3) = -s1 * S23 * dq1 + c1 * C23 * dq23;
  Jdot.elementAt(3, 4) = s1 * C23 * s4 * dq1 - c1 * termL - c1 * c4 * dq1 + s1 * s4 * dq4;
  Jdot.elementAt(3, 5) = -s1 * termP * dq1 + c1 * termQ - c1 * s4 * s5 * dq1 - s1 * termN;

  Jdot.elementAt(4, 0) = 0.0f;
  Jdot.elementAt(4, 1) = -s1 * dq1;
  Jdot.elementAt(4, 2) = -s1 * dq1;
  Jdot.elementAt(4, 3) = c1 * S23 * dq1 + s1 * C23 * dq23;
  Jdot.elementAt(4, 4) = -c1 * C23 * s4 * dq1 - s1 * termL - s1 * c4 * dq1 - c1 * s4 * dq4;
  Jdot.elementAt(4, 5) = c1 * termP * dq1 + s1 * termQ - s1 * s4 * s5 * dq1 + c1 * termN;

  Jdot.elementAt(5, 0) = 0.0f;
  Jdot.elementAt(5, 1) = 0.0f;
  Jdot.elementAt(5, 2) = 0.0f;
  Jdot.elementAt(5, 3) = -S23 * dq23;
  Jdot.elementAt(5, 4) = C23 * s4 * dq23 + S23 * c4 * dq4;
  Jdot.elementAt(5, 5) = -S23 * c5 * dq23 - C23 * s5 * dq5 - C23 * c4 * s5 * dq23 - S23 * termK;
}

void eomGetJSIM(KaMatrix6& M) {
  const float c2 = cosine[1], c3 = cosine[2], c4 = cosine[3], c5 = cosine[4];
  const float s2 = sine[1], s3 = sine[2], s4 = sine[3], s5 = sine[4];
  const float termP = S23 * c5 + C23 * c4 * s5;

  M.elementAt(0, 0) = 2.57 + 1.38 * c2 * c2 + 0.298 * S23 * S23 - 0.0213 * S23 * C23 - 0.0142 * s2 * c2 -
                      0.000202 * (((1 + c4 * c4) * S23 * S23 - 1) * s5 * s5 - 2 * S23 * C23 * c4 * s5 * c5) -
                      0.0001 * S23 * S23 * c4 * c4 +
                      2 * (0.372 * c2 * S23 - 0.011 * c2 * C23 + 0.00125 * S23 * termP +
                           0.00124 * c2 * termP - 0.000058 * C23 * termP + 0.000431 * s4 * s5);
  M.elementAt(0, 1) = 0.69 * s2 + 0.0238 * c2 - 0.134 * C23 - 0.00379 * S23 - 0.00125 * C23 * s4 * s5 +
                      0.00124 * s2 * s4 * s5 + 0.000431 * (S23 * c4 * s5 - C23 * c5) +
                      0.0003 * S23 * s4 * c4 - 0.000202 * s4 * c5 * (C23 * s5 + S23 * c4 * c5) -
                      0.000058 * S23 * s4 * s5;
  M.elementAt(0, 2) = -0.134 * C23 - 0.00379 * S23 - 0.00125 * C23 * s4 * s5 +
                      0.000431 * (S23 * c4 * s5 - C23 * c5) + 0.0003 * S23 * s4 * c4 -
                      0.000202 * s4 * c5 * (C23 * s5 + S23 * c4 * c5) - 0.000058 * S23 * s4 * s5;
  M.elementAt(0, 3) = 0.00164 * C23 + 0.00125 * S23 * c4 * s5 + 0.00124 * c2 * c4 * s5 +
                      0.000431 * C23 * s4 * s5 + 0.000202 * s5 * (C23 * s5 + S23 * c4 * c5) -
                      0.000058 * C23 * c4 * s5;
  M.elementAt(0, 4) = 0.000642 * S23 * s4 + 0.00125 * S23 * s4 * c5 + 0.00124 * c2 * s4 * c5 +
                      0.000431 * (S23 * s5 - C23 * c4 * c5) - 0.000058 * C23 * s4 * c5;
  M.elementAt(0, 5) = 0.0004 * (C23 * c5 - S23 * c4 * s5);

  M.elementAt(1, 1) =
      6.793 - 0.000202 * s4 * s4 * s5 * s5 - 0.0001 * s4 * s4 +
      2 * (0.372 * s3 - 0.011 * c3 + 0.00125 * c5 + 0.00124 * (s3 * c5 + c3 * c4 * s5) - 0.000058 * c4 * s5);
  M.elementAt(1, 2) = 0.333 + 0.372 * s3 - 0.011 * c3 + 0.00124 * (s3 * c5 + c3 * c4 * s5) -
                      0.000202 * s4 * s4 * s5 * s5 - 0.0001 * s4 * s4 +
                      2 * (0.00125 * c5 - 0.000058 * c4 * s5);
  M.elementAt(1, 3) = -0.00125 * s4 * s5 - 0.00124 * s3 * s4 * s5 - 0.000202 * s4 * s5 * c5;
  M.elementAt(1, 4) = 0.000642 * c4 + 0.00125 * c4 * c5 + 0.00124 * (c3 * s5 + s3 * c4 * c5) - 0.000058 * s5;
  M.elementAt(1, 5) = 0.0004 * s4 * s5;

  M.elementAt(2, 2) =
      1.16 - 0.000202 * s4 * s4 * s5 * s5 - 0.0001 * s4 * s4 + 2 * (0.00125 * c5 - 0.000058 * c4 * s5);
  M.elementAt(2, 3) = -0.00125 * s4 * s5 - 0.000202 * s4 * s5 * c5;
  M.elementAt(2, 4) = 0.000642 * c4 + 0.00125 * c4 * c5 - 0.000058 * s5;
  M.elementAt(2, 5) = 0.0004 * s4 * s5;

  M.elementAt(3, 3) = 0.20164 + 0.000202 * s5 * s5;
  M.elementAt(3, 4) = 0.0f;
  M.elementAt(3, 5) = 0.0004 * c5;

  M.elementAt(4, 4) = 0.179642f;
  M.elementAt(4, 5) = 0.0f;

  M.elementAt(5, 5) = 0.1934f;

  M.elementAt(1, 0) = M.elementAt(0, 1);
  M.elementAt(2, 0) = M.elementAt(0, 2);
  M.elementAt(3, 0) = M.elementAt(0, 3);
  M.elementAt(4, 0) = M.elementAt(0, 4);
  M.elementAt(5, 0) = M.elementAt(0, 5);
  M.elementAt(2, 1) = M.elementAt(1, 2);
  M.elementAt(3, 1) = M.elementAt(1, 3);
  M.elementAt(4, 1) = M.elementAt(1, 4);
  M.elementAt(5, 1) = M.elementAt(1, 5);
  M.elementAt(3, 2) = M.elementAt(2, 3);
  M.elementAt(4, 2) = M.elementAt(2, 4);
  M.elementAt(5, 2) = M.elementAt(2, 5);
  M.elementAt(4, 3) = M.elementAt(3, 4);
  M.elementAt(5, 3) = M.elementAt(3, 5);
  M.elementAt(5, 4) = M.elementAt(4, 5);
}

// Coriolis and centrifugal torques c = C(q, dq) dq of the inertia matrix
// above: c_i = sum_jk G_ijk dq_j dq_k with the Christoffel symbols
// G_ijk = (dM_ij/dq_k + dM_ik/dq_j - dM_jk/dq_i) / 2 of eomGetJSIM's M, that
// is c = (dM/dt) dq - (1/2) d(dq^T M dq)/dq.
//
// M depends on q2 .. q5 only, so each of its elements has a gradient of
// four: g_ij = (dM_ij/dq2, dM_ij/dq3, dM_ij/dq4, dM_ij/dq5), one lane of a
// four-float vector each. The gradients are carried through M's own terms
// (forward differentiation): every cached quantity starts with its own
// gradient (g_S23 = (C23, C23, 0, 0), g_s4 = (0, 0, c4, 0), ...), a product
// u v gets g_u v + g_v u, a sum the sum. Then dM/dt dq has row i = sum_j
// (g_ij . rates) dq_j with rates = (dq2, dq3, dq4, dq5), and
// (1/2) d(dq^T M dq)/dq_k is lane k of half = sum_{i<=j} w_ij dq_i dq_j g_ij
// (w 1/2 on the diagonal, 1 off it).
//
// The code was generated: M's elements, written as in eomGetJSIM with its
// coefficients, were put through common-subexpression elimination
// symbolically (t and G temporaries), and each operation was written out
// with its gradient. M's own values, which c does not need, are left out.
// Tests check the result against the Christoffel symbols of eomGetJSIM taken
// by finite differences, against the recursive Newton-Euler model of the
// arm with the same links, and by the energy of the free arm.
KA_EOM_CLONES void eomGetCoriolis(KaVector6& c, const KaVector6& dq) {
  typedef float v4 __attribute__((vector_size(16)));
  const float c2 = cosine[1], c3 = cosine[2], c4 = cosine[3], c5 = cosine[4];
  const float s2 = sine[1], s3 = sine[2], s4 = sine[3], s5 = sine[4];
  const float dq1 = dq.elementAt(0), dq2 = dq.elementAt(1), dq3 = dq.elementAt(2);
  const float dq4 = dq.elementAt(3), dq5 = dq.elementAt(4), dq6 = dq.elementAt(5);
  const v4 g_s2 = {c2, 0, 0, 0}, g_c2 = {-s2, 0, 0, 0};
  const v4 g_s3 = {0, c3, 0, 0}, g_c3 = {0, -s3, 0, 0};
  const v4 g_s4 = {0, 0, c4, 0}, g_c4 = {0, 0, -s4, 0};
  const v4 g_s5 = {0, 0, 0, c5}, g_c5 = {0, 0, 0, -s5};
  const v4 g_S23 = {C23, C23, 0, 0}, g_C23 = {-S23, -S23, 0, 0};
  const float t1 = s4 * s5;
  const v4 G2 = g_s4 * s5 + g_s5 * s4;
  const float t3 = S23 * S23;
  const v4 G4 = g_S23 * (2.0f * S23);
  const float t5 = S23 * c5;
  const v4 G6 = g_S23 * c5 + g_c5 * S23;
  const float t7 = C23 * s5;
  const v4 G8 = g_C23 * s5 + g_s5 * C23;
  const float t9 = c4 * t7;
  const v4 G10 = g_c4 * t7 + G8 * c4;
  const float t11 = c4 * c4;
  const v4 G12 = g_c4 * (2.0f * c4);
  const float t13 = t5 + t9;
  const v4 G14 = G6 + G10;
  const float t15 = s5 * s5;
  const v4 G16 = g_s5 * (2.0f * s5);
  const float t17 = 0.000202f * t15;
  const v4 G18 = G16 * 0.000202f;
  const float t19 = C23 * c5;
  const v4 G20 = g_C23 * c5 + g_c5 * C23;
  const float t21 = 0.000431f * t19;
  const v4 G22 = G20 * 0.000431f;
  const v4 G24 = g_s4 * t7 + G8 * s4;
  const float t25 = 5.8e-05f * s5;
  const v4 G26 = g_s5 * 5.8e-05f;
  const float t27 = S23 * s4;
  const v4 G28 = g_S23 * s4 + g_s4 * S23;
  const float t29 = c4 * t5;
  const v4 G30 = g_c4 * t5 + G6 * c4;
  const float t31 = t7 + t29;
  const v4 G32 = G8 + G30;
  const float t33 = 0.000202f * c5;
  const v4 G34 = g_c5 * 0.000202f;
  const v4 G36 = g_S23 * 0.00379f;
  const v4 G38 = g_C23 * 0.134f;
  const v4 G40 = G24 * 0.00125f;
  const v4 G42 = G26 * t27 + G28 * t25;
  const float t43 = s4 * t31;
  const v4 G44 = g_s4 * t31 + G32 * s4;
  const v4 G46 = G44 * t33 + G34 * t43;
  const float t47 = S23 * c4;
  const v4 G48 = g_S23 * c4 + g_c4 * S23;
  const v4 G50 = G48 * s4 + g_s4 * t47;
  const v4 G52 = G50 * -0.0003f;
  const float t53 = S23 * c4;
  const v4 G54 = g_S23 * c4 + g_c4 * S23;
  const v4 G56 = G54 * s5 + g_s5 * t53;
  const v4 G58 = G56 * -0.000431f;
  const v4 G60 = G22 + G36 + G38 + G40 + G42 + G46 + G52 + G58;
  const float t61 = S23 * s5;
  const v4 G62 = g_S23 * s5 + g_s5 * S23;
  const v4 G64 = g_c4 * t61 + G62 * c4;
  const float t65 = c4 * s5;
  const v4 G66 = g_c4 * s5 + g_s5 * c4;
  const float t67 = 0.00124f * c2;
  const v4 G68 = g_c2 * 0.00124f;
  const float t69 = s4 * s4;
  const v4 G70 = g_s4 * (2.0f * s4);
  const v4 G72 = G70 * 0.0001f;
  const v4 G74 = G70 * t17 + G18 * t69;
  const v4 G76 = G66 * 0.000116f;
  const v4 G78 = G72 * -1.0f;
  const v4 G80 = G74 * -1.0f;
  const v4 G82 = G76 * -1.0f;
  const v4 G84 = g_c5 * 0.0025f;
  const v4 G86 = G78 + G80 + G82 + G84;
  const float t87 = 0.00124f * s3;
  const v4 G88 = g_s3 * 0.00124f;
  const float t89 = c5 * t87;
  const v4 G90 = g_c5 * t87 + G88 * c5;
  const float t91 = 0.00124f * c3;
  const v4 G92 = g_c3 * 0.00124f;
  const float t93 = 0.00125f + t33;
  const v4 G94 = G34;
  const v4 G96 = G26 * -1.0f;
  const v4 G98 = g_c4 * 0.000642f;
  const v4 G100 = g_c4 * c5 + g_c5 * c4;
  const v4 G102 = G100 * 0.00125f;
  const v4 G104 = G96 + G98 + G102;
  const v4 G106 = G2 * 0.0004f;
  const v4 G108 = G4 * 0.298f;
  const v4 G110 = g_c2 * (2.0f * c2);
  const v4 G112 = G110 * 1.38f;
  const v4 G114 = G2 * 0.000862f;
  const float t115 = 1.0f + t11;
  const v4 G116 = G12;
  const float t117 = t3 * t115;
  const v4 G118 = G4 * t115 + G116 * t3;
  const float t119 = -1.0f + t117;
  const v4 G120 = G118;
  const v4 G122 = G18 * t119 + G120 * t17;
  const v4 G124 = G122 * -1.0f;
  const v4 G126 = g_c2 * t13 + G14 * c2;
  const v4 G128 = G126 * 0.00248f;
  const v4 G130 = g_S23 * t13 + G14 * S23;
  const v4 G132 = G130 * 0.0025f;
  const v4 G134 = g_S23 * c2 + g_c2 * S23;
  const v4 G136 = G134 * 0.744f;
  const v4 G138 = G6 * t9 + G10 * t5;
  const v4 G140 = G138 * 0.000404f;
  const v4 G142 = g_c2 * s2 + g_s2 * c2;
  const v4 G144 = G142 * -0.0142f;
  const v4 G146 = g_C23 * S23 + g_S23 * C23;
  const v4 G148 = G146 * -0.0213f;
  const v4 G150 = g_C23 * c2 + g_c2 * C23;
  const v4 G152 = G150 * -0.022f;
  const v4 G154 = G4 * t11 + G12 * t3;
  const v4 G156 = G154 * -0.0001f;
  const v4 G158 = g_C23 * t13 + G14 * C23;
  const v4 G160 = G158 * -0.000116f;
  const v4 G162 = G108 + G112 + G114 + G124 + G128 + G132 + G136 + G140 + G144 + G148 + G152 + G156 + G160;
  const v4 G164 = G60 * -1.0f;
  const v4 G166 = g_c2 * 0.0238f;
  const v4 G168 = g_s2 * 0.69f;
  const float t169 = s2 * s4;
  const v4 G170 = g_s2 * s4 + g_s4 * s2;
  const v4 G172 = G170 * s5 + g_s5 * t169;
  const v4 G174 = G172 * 0.00124f;
  const v4 G176 = G164 + G166 + G168 + G174;
  const v4 G178 = G64 * 0.00125f;
  const v4 G180 = g_C23 * 0.00164f;
  const v4 G182 = G24 * 0.000431f;
  const v4 G184 = G10 * -5.8e-05f;
  const v4 G186 = G66 * t67 + G68 * t65;
  const v4 G188 = g_s5 * t31 + G32 * s5;
  const v4 G190 = G188 * 0.000202f;
  const v4 G192 = G178 + G180 + G182 + G184 + G186 + G190;
  const v4 G194 = G28 * 0.000642f;
  const v4 G196 = G62 * 0.000431f;
  const v4 G198 = g_c4 * t21 + G22 * c4;
  const v4 G200 = G198 * -1.0f;
  const v4 G202 = g_s4 * t5 + G6 * s4;
  const v4 G204 = G202 * 0.00125f;
  const v4 G206 = g_s4 * t19 + G20 * s4;
  const v4 G208 = G206 * -5.8e-05f;
  const float t209 = c5 * s4;
  const v4 G210 = g_c5 * s4 + g_s4 * c5;
  const v4 G212 = G210 * t67 + G68 * t209;
  const v4 G214 = G194 + G196 + G200 + G204 + G208 + G212;
  const v4 G216 = G20 * 0.0004f;
  const v4 G218 = G64 * -0.0004f;
  const v4 G220 = G216 + G218;
  const v4 G222 = g_s3 * 0.744f;
  const v4 G224 = g_c3 * -0.022f;
  const v4 G226 = g_c3 * t65 + G66 * c3;
  const v4 G228 = G226 * 0.00248f;
  const v4 G230 = g_c5 * s3 + g_s3 * c5;
  const v4 G232 = G230 * 0.00248f;
  const v4 G234 = G86 + G222 + G224 + G228 + G232;
  const v4 G236 = g_s3 * 0.372f;
  const v4 G238 = g_c3 * -0.011f;
  const v4 G240 = G66 * t91 + G92 * t65;
  const v4 G242 = G86 + G90 + G236 + G238 + G240;
  const float t243 = t87 + t93;
  const v4 G244 = G88 + G94;
  const v4 G246 = G2 * t243 + G244 * t1;
  const v4 G248 = G246 * -1.0f;
  const v4 G250 = g_c4 * t89 + G90 * c4;
  const v4 G252 = g_s5 * t91 + G92 * s5;
  const v4 G254 = G104 + G250 + G252;
  const v4 G256 = G78 + G80 + G82 + G84;
  const v4 G258 = G2 * t93 + G94 * t1;
  const v4 G260 = G258 * -1.0f;
  const v4 G262 = G18;
  const v4 G264 = g_c5 * 0.0004f;
  const v4 rates = {dq2, dq3, dq4, dq5};
  const v4 half = G162 * (0.5f * dq1 * dq1) + G176 * (dq1 * dq2) + G164 * (dq1 * dq3) + G192 * (dq1 * dq4) +
                  G214 * (dq1 * dq5) + G220 * (dq1 * dq6) + G234 * (0.5f * dq2 * dq2) + G242 * (dq2 * dq3) +
                  G248 * (dq2 * dq4) + G254 * (dq2 * dq5) + G106 * (dq2 * dq6) + G256 * (0.5f * dq3 * dq3) +
                  G260 * (dq3 * dq4) + G104 * (dq3 * dq5) + G106 * (dq3 * dq6) + G262 * (0.5f * dq4 * dq4) +
                  G264 * (dq4 * dq6);
  const v4 row1 = G162 * dq1 + G176 * dq2 + G164 * dq3 + G192 * dq4 + G214 * dq5 + G220 * dq6;
  const v4 p1 = row1 * rates;
  const v4 row2 = G176 * dq1 + G234 * dq2 + G242 * dq3 + G248 * dq4 + G254 * dq5 + G106 * dq6;
  const v4 p2 = row2 * rates;
  const v4 row3 = G164 * dq1 + G242 * dq2 + G256 * dq3 + G260 * dq4 + G104 * dq5 + G106 * dq6;
  const v4 p3 = row3 * rates;
  const v4 row4 = G192 * dq1 + G248 * dq2 + G260 * dq3 + G262 * dq4 + G264 * dq6;
  const v4 p4 = row4 * rates;
  const v4 row5 = G214 * dq1 + G254 * dq2 + G104 * dq3;
  const v4 p5 = row5 * rates;
  const v4 row6 = G220 * dq1 + G106 * dq2 + G106 * dq3 + G264 * dq4;
  const v4 p6 = row6 * rates;
  c.elementAt(0) = (p1[0] + p1[1]) + (p1[2] + p1[3]);
  c.elementAt(1) = (p2[0] + p2[1]) + (p2[2] + p2[3]) - half[0];
  c.elementAt(2) = (p3[0] + p3[1]) + (p3[2] + p3[3]) - half[1];
  c.elementAt(3) = (p4[0] + p4[1]) + (p4[2] + p4[3]) - half[2];
  c.elementAt(4) = (p5[0] + p5[1]) + (p5[2] + p5[3]) - half[3];
  c.elementAt(5) = (p6[0] + p6[1]) + (p6[2] + p6[3]);
}

void eomGetGravity(KaVector6& G) {
  const float c2 = cosine[1], c4 = cosine[3], c5 = cosine[4];
  const float s2 = sine[1], s4 = sine[3], s5 = sine[4];
  const float termP = S23 * c5 + C23 * c4 * s5;

  G.elementAt(0) = 0.0f;
  G.elementAt(1) =
      -42.48732582 * c2 + 1.024164 * s2 - 13.63114215 * S23 + 0.24892875 * C23 - 0.0282528 * termP;
  G.elementAt(2) = -13.63114215 * S23 + 0.24892875 * C23 - 0.0282528 * termP;
  G.elementAt(3) = 0.0282528 * S23 * s4 * s5;
  G.elementAt(4) = -0.0282528 * (C23 * s5 + S23 * c4 * c5);
  G.elementAt(5) = 0.0f;
}

void eomGetOSIM(const KaMatrix6& J, const KaMatrix6& A, KaMatrix6& Lambda) {
  KaMatrix6 Jt, Ainv, JAinv, JAinvJt;
  Jt.zero();
  Ainv.zero();
  JAinv.zero();
  JAinvJt.zero();

  A.inverseSPD(Ainv);
  J.multiply(Ainv, JAinv);
  J.transpose(Jt);
  JAinv.multiply(Jt, JAinvJt);
  JAinvJt.inverse(Lambda);
}
}
