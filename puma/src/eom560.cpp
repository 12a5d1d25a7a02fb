#include "robot/eom560.h"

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
  const double rho2 = px * px + py * py - d3 * d3;
  // Rounding may put a point on the joint-1 axis' cylinder just inside it.
  if (!(rho2 > -1e-9)) return 0;
  const double reachAbs = rho2 > 0 ? sqrt(rho2) : 0.0;
  const double rho3 = sqrt(d4 * d4 + a3 * a3);
  const double beta = atan2(a3, d4);
  // Either solution of joint 3 for the wrist centre's distance from the
  // shoulder, the same for both shoulders.
  const double K = (reachAbs * reachAbs + pz * pz - a2 * a2 - a3 * a3 - d4 * d4) / (2 * a2);
  double ratio = K / rho3;
  if (!(fabs(ratio) <= 1 + 1e-7)) return 0;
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
// G_ijk = (dM_ij/dq_k + dM_ik/dq_j - dM_jk/dq_i) / 2 of eomGetJSIM's M.
//
// Derivation: every element of eomGetJSIM was differentiated symbolically
// with respect to q2 .. q5 (M depends on no other angle), the cached
// quantities taken as functions of the angles (dS23/dq2 = dS23/dq3 = C23,
// dC23/dq2 = dC23/dq3 = -S23); c_i = sum_j dM_ij/dt dq_j - (1/2) dq^T
// dM/dq_i dq was expanded into a polynomial in the rates, the coefficient of
// each product dq_j dq_k collected, and the coefficients written out with
// their common subexpressions shared (x0, x1, ...). The coefficients of M
// enter exactly, in single precision. Tests check the result against the
// Christoffel symbols of eomGetJSIM taken by finite differences and against
// the recursive Newton-Euler model of the same arm.
void eomGetCoriolis(KaVector6& c, const KaVector6& dq) {
  const float c2 = cosine[1], c3 = cosine[2], c4 = cosine[3], c5 = cosine[4];
  const float s2 = sine[1], s3 = sine[2], s4 = sine[3], s5 = sine[4];
  const float dq1 = dq.elementAt(0), dq2 = dq.elementAt(1), dq3 = dq.elementAt(2);
  const float dq4 = dq.elementAt(3), dq5 = dq.elementAt(4), dq6 = dq.elementAt(5);
  const float x0 = S23*s2;
  const float x1 = c2*s2;
  const float x2 = C23*C23;
  const float x3 = 0.0213f*x2;
  const float x4 = S23*S23;
  const float x5 = c2*c2;
  const float x6 = s2*s2;
  const float x7 = S23*c5;
  const float x8 = s2*x7;
  const float x9 = 0.000116f*c5;
  const float x10 = x2*x9;
  const float x11 = C23*s5;
  const float x12 = c4*x11;
  const float x13 = s2*x12;
  const float x14 = S23*c2;
  const float x15 = 0.00248f*s5;
  const float x16 = x14*x15;
  const float x17 = c4*x16;
  const float x18 = c4*c4;
  const float x19 = C23*S23;
  const float x20 = x18*x19;
  const float x21 = 0.0002f*x20;
  const float x22 = s5*s5;
  const float x23 = 0.000404f*x22;
  const float x24 = x19*x23;
  const float x25 = 0.0025f*s5;
  const float x26 = x25*x4;
  const float x27 = c4*x26;
  const float x28 = 0.000404f*c5;
  const float x29 = s5*x28;
  const float x30 = x29*x4;
  const float x31 = c4*x30;
  const float x32 = x20*x23;
  const float x33 = C23*c2;
  const float x34 = C23*x7;
  const float x35 = 0.00248f*c5;
  const float x36 = S23*x12;
  const float x37 = c4*x2;
  const float x38 = 0.000862f*s5;
  const float x39 = S23*s4;
  const float x40 = c2*s4;
  const float x41 = 0.000116f*s5;
  const float x42 = s4*x2;
  const float x43 = 0.0002f*c4;
  const float x44 = s4*x4;
  const float x45 = s4*x7;
  const float x46 = c4*x23;
  const float x47 = c5*c5;
  const float x48 = 0.00124f*x40;
  const float x49 = s5*x48;
  const float x50 = C23*s4;
  const float x51 = c4*x50;
  const float x52 = 0.00125f*s5;
  const float x53 = x39*x52;
  const float x54 = 5.8e-05f*x11;
  const float x55 = s4*x54;
  const float x56 = 0.000202f*x45;
  const float x57 = 0.000202f*x47;
  const float x58 = 0.000431f*x12 + 0.000431f*x7;
  const float x59 = -0.00379f*C23 + 0.134f*S23 + s5*x56 - x51*x57 + 0.0003f*x51 + x53 - x55 + x58;
  const float x60 = 0.000862f*x7;
  const float x61 = 0.000862f*x11;
  const float x62 = 0.000404f*s5;
  const float x63 = s4*s4;
  const float x64 = 0.0003f*x63;
  const float x65 = 0.000202f*x22;
  const float x66 = x18*x57;
  const float x67 = S23*(-s4*x38 + 0.0003f*x18 + 0.000202f*x47*x63 - x64 - x65 - x66 - 0.00164f);
  const float x68 = 0.000642f*C23;
  const float x69 = c4*x7;
  const float x70 = c4*x60 + s4*x62*x69 + s4*x68 - x50*x57 + x50*x65 + x61;
  const float x71 = 0.0004f*x12 + 0.0004f*x7;
  const float x72 = -x71;
  const float x73 = S23*c4;
  const float x74 = 0.000642f*x73;
  const float x75 = c5*s4;
  const float x76 = c4*x9;
  const float x77 = x11*x28 + x57*x73 - x65*x73;
  const float x78 = 0.0004f*s5;
  const float x79 = x39*x78;
  const float x80 = 0.0004f*x11 + 0.0004f*x69;
  const float x81 = -x80;
  const float x82 = 0.298f*x19;
  const float x83 = 0.372f*x33;
  const float x84 = 0.011f*x14;
  const float x85 = 0.01065f*x4;
  const float x86 = 0.0025f*x34;
  const float x87 = 0.00124f*c5*x33;
  const float x88 = 5.8e-05f*c5;
  const float x89 = x2*x88;
  const float x90 = x4*x88;
  const float x91 = 0.000116f*x36;
  const float x92 = c4*s5;
  const float x93 = 0.00124f*x14;
  const float x94 = c4*x52;
  const float x95 = x2*x94;
  const float x96 = 0.000202f*c5;
  const float x97 = x92*x96;
  const float x98 = x2*x97;
  const float x99 = -0.0003f*S23*x18 - 0.000202f*S23*x22 - 0.000202f*S23*x47*x63 + S23*x64 + S23*x66 - 0.00164f*S23 + x12*x28 + 0.0025f*x12 + x41*x73;
  const float x100 = -0.00248f*c4*s2*s5 + x99;
  const float x101 = 0.0025f*c5;
  const float x102 = C23*x101 - 0.000202f*C23*x22 + C23*x57 - 0.000404f*S23*c4*c5*s5 + x68 + 0.000116f*x7;
  const float x103 = -0.00248f*c5*s2 + x102;
  const float x104 = s3*x15;
  const float x105 = -0.000116f*s5 + x43 + x46;
  const float x106 = s4*(-c3*x15 - x105);
  const float x107 = x25 + x29*x63 + x76;
  const float x108 = 0.00248f*c3*c4*c5 - x104 - x107;
  const float x109 = 0.00124f*c3;
  const float x110 = c5*x109;
  const float x111 = 0.00124f*s3;
  const float x112 = x111*x92;
  const float x113 = 0.372f*c3 + 0.011f*s3 + x110 - x112;
  const float x114 = x96 + 0.00125f;
  const float x115 = x101 + x57 - x65 + 0.000642f;
  const float x116 = c4*x78;
  const float x117 = x88 + x94;
  const float x118 = 0.0004f*x75;
  const float x119 = -s4*x105;
  const float x120 = -x107;
  const float x121 = 5.8e-05f*s5;
  const float x122 = 0.0001f*c4;
  const float x123 = c4*x65;
  const float x124 = -x74 + x77;
  const float x125 = -x121 + x122 + x123;
  const float x126 = -x57 + x65 + 0.000642f;
  const float x127 = s4*x126;
  const float x128 = -x116;
  const float x129 = -x78;
  const float x130 = s5*x96;
  const float x131 = -x130;
  const float x132 = x130*x4;
  const float x133 = c4*x88 + x130*x63 + x52;
  const float x134 = -s4*x126;
  const float x135 = -x118;
  const float p11 = dq1 * dq1;
  const float p12 = dq1 * dq2;
  const float p13 = dq1 * dq3;
  const float p14 = dq1 * dq4;
  const float p15 = dq1 * dq5;
  const float p16 = dq1 * dq6;
  const float p22 = dq2 * dq2;
  const float p23 = dq2 * dq3;
  const float p24 = dq2 * dq4;
  const float p25 = dq2 * dq5;
  const float p26 = dq2 * dq6;
  const float p33 = dq3 * dq3;
  const float p34 = dq3 * dq4;
  const float p35 = dq3 * dq5;
  const float p36 = dq3 * dq6;
  const float p44 = dq4 * dq4;
  const float p45 = dq4 * dq5;
  const float p46 = dq4 * dq6;
  const float p55 = dq5 * dq5;
  const float p56 = dq5 * dq6;
  c.elementAt(0) = (0.000232f*C23*S23*c4*s5 + 0.005f*C23*S23*c5 + 0.596f*C23*S23 + 0.00248f*C23*c2*c5 + 0.744f*C23*c2 + 0.022f*C23*s2 + 0.022f*S23*c2 + 0.000404f*c4*c5*s5*x2 + 0.0025f*c4*s5*x2 + 0.000116f*c5*x4 - 0.744f*x0 - 2.76f*x1 - x10 - 0.00248f*x13 - x17 - x21 - x24 - x27 - x3 - x31 - x32 + 0.0213f*x4 - 0.0142f*x5 + 0.0142f*x6 - 0.00248f*x8) * p12 +
      (-x10 + 0.022f*x14 - x17 + 0.596f*x19 - x21 - x24 + x25*x37 - x27 + x29*x37 - x3 - x31 - x32 + x33*x35 + 0.744f*x33 + 0.005f*x34 + 0.000232f*x36 + x4*x9 + 0.0213f*x4) * p13 +
      (c4*x38 - 0.0025f*x11*x39 - 0.00248f*x11*x40 - 0.000404f*x11*x45 + x41*x42 + x43*x44 + x44*x46) * p14 +
      (0.0025f*C23*S23*c4*c5 + 0.000404f*C23*S23*c4*x47 + 0.000116f*C23*S23*s5 + 0.00248f*C23*c2*c4*c5 - c4*x10 + 0.000862f*c5*s4 + 0.000404f*c5*s5 - x16 - x18*x30 - x19*x46 - x26 - x30) * p15 +
      (0.69f*c2 - 0.0238f*s2 + x49 + x59) * p22 +
      (-0.00758f*C23 + 0.268f*S23 + c4*x61 - 0.000116f*s4*x11 + x25*x39 + x45*x62 - 0.000404f*x47*x51 + 0.0006f*x51 + x60) * p23 +
      (x67) * p24 +
      (x70) * p25 +
      (x72) * p26 +
      (x59) * p33 +
      (x67) * p34 +
      (x70) * p35 +
      (x72) * p36 +
      (s5*(0.000431f*C23*c4 + 5.8e-05f*C23*s4 - 0.00125f*x39 - x48 - x56)) * p44 +
      (0.000862f*C23*x75 - C23*x76 + c2*c4*x35 + 0.0025f*x69 + x74 + x77) * p45 +
      (x79) * p46 +
      (-x49 - x53 + x55 + x58) * p55 +
      (x81) * p56;
  c.elementAt(1) = (-0.011f*C23*s2 + 0.372f*x0 + 1.38f*x1 + 0.00124f*x13 + x19*x65 + 0.01065f*x2 + x20*x65 + 0.0001f*x20 + x4*x94 + x4*x97 + 0.0071f*x5 - 0.0071f*x6 + 0.00124f*x8 - x82 - x83 - x84 - x85 - x86 - x87 + x89 - x90 - x91 + x92*x93 - x95 - x98) * p11 +
      (-x100) * p14 +
      (-s4*x103) * p15 +
      (x71) * p16 +
      (c3*x35 + 0.744f*c3 - c4*x104 + 0.022f*s3) * p23 +
      (x106) * p24 +
      (x108) * p25 +
      (x113) * p33 +
      (x106) * p34 +
      (x108) * p35 +
      (-x92*(x111 + x114)) * p44 +
      (s4*(-s3*x35 - x115)) * p45 +
      (x116) * p46 +
      (x110 - x112 - x117) * p55 +
      (x118) * p56;
  c.elementAt(2) = (0.000202f*C23*S23*x18*x22 + 0.0001f*C23*S23*x18 + 0.000202f*C23*S23*x22 + 0.00124f*S23*c2*c4*s5 + 0.000202f*c4*c5*s5*x4 + 0.00125f*c4*s5*x4 + 5.8e-05f*c5*x2 + 0.01065f*x2 - x82 - x83 - x84 - x85 - x86 - x87 - x90 - x91 - x95 - x98) * p11 +
      (-x99) * p14 +
      (-s4*x102) * p15 +
      (x71) * p16 +
      (-x113) * p22 +
      (x119) * p24 +
      (x120) * p25 +
      (x119) * p34 +
      (x120) * p35 +
      (-x114*x92) * p44 +
      (-s4*x115) * p45 +
      (x116) * p46 +
      (-x117) * p55 +
      (x118) * p56;
  c.elementAt(3) = (0.000202f*C23*S23*c5*s4*s5 + 0.00125f*C23*S23*s4*s5 + 0.00124f*C23*c2*s4*s5 - 0.000431f*c4*s5 - x121*x42 - x122*x44 - x123*x44) * p11 +
      (x100) * p12 +
      (x99) * p13 +
      (x124) * p15 +
      (-x79) * p16 +
      (s4*(s5*x109 + x125)) * p22 +
      (s4*x105) * p23 +
      (x127) * p25 +
      (x128) * p26 +
      (s4*x125) * p33 +
      (x127) * p35 +
      (x128) * p36 +
      (x29) * p45 +
      (x129) * p56;
  c.elementAt(4) = (-0.00125f*C23*x69 - S23*x54 - c4*x19*x57 - c4*x87 + c4*x89 + s5*x93 + x123*x19 + x131 + x132*x18 + x132 + x4*x52 - 0.000431f*x75) * p11 +
      (s4*x103) * p12 +
      (s4*x102) * p13 +
      (-x124) * p14 +
      (x80) * p16 +
      (-c4*x110 + s5*x111 + x133) * p22 +
      (x107) * p23 +
      (x134) * p24 +
      (x135) * p26 +
      (x133) * p33 +
      (x134) * p34 +
      (x135) * p36 +
      (x131) * p44 +
      (x78) * p46;
  c.elementAt(5) = (x72) * p12 +
      (x72) * p13 +
      (x79) * p14 +
      (x81) * p15 +
      (x116) * p24 +
      (x118) * p25 +
      (x116) * p34 +
      (x118) * p35 +
      (x129) * p45;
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
