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
