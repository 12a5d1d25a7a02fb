// The whole closed-form dynamics M ddq + c + G: the Coriolis and centrifugal
// torques against the Christoffel symbols of eomGetJSIM's own inertia matrix
// taken by finite differences, against the recursive Newton-Euler model of
// the same arm, and the energy of the free arm.
#include <gtest/gtest.h>

#include <math.h>

#include <random>

#include "robot/KaRobot.h"
#include "robot/eom560.h"

namespace {

KaVector6 vec6(const double* v) {
  return KaVector6((float)v[0], (float)v[1], (float)v[2], (float)v[3], (float)v[4], (float)v[5]);
}

void inertiaAt(const double* q, double M[6][6]) {
  KaMatrix6 m;
  eomInit(vec6(q));
  eomGetJSIM(m);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) M[i][j] = m.elementAt(i, j);
}

// dM/dq_k of an inertia matrix inertia(q, M) by a fourth-order central
// difference (a wide step: M is single precision).
template <class Inertia>
void numericDerivative(Inertia inertia, const double* q, int k, double dM[6][6]) {
  const double h = 0.05;
  double Ms[4][6][6];
  const double steps[4] = {-2 * h, -h, h, 2 * h};
  for (int s = 0; s < 4; s++) {
    double qs[6];
    for (int i = 0; i < 6; i++) qs[i] = q[i];
    qs[k] += steps[s];
    inertia(qs, Ms[s]);
  }
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++)
      dM[i][j] = (Ms[0][i][j] - 8 * Ms[1][i][j] + 8 * Ms[2][i][j] - Ms[3][i][j]) / (12 * h);
}

void inertiaDerivative(const double* q, int k, double dM[6][6]) { numericDerivative(inertiaAt, q, k, dM); }

// c_i = sum_jk (dM_ij/dq_k + dM_ik/dq_j - dM_jk/dq_i) / 2 dq_j dq_k, with
// dM[k][i][j] = dM_ij/dq_k.
void christoffelProduct(const double dM[6][6][6], const double* dq, double* c) {
  for (int i = 0; i < 6; i++) {
    c[i] = 0;
    for (int j = 0; j < 6; j++)
      for (int k = 0; k < 6; k++) c[i] += 0.5 * (dM[k][i][j] + dM[j][i][k] - dM[i][j][k]) * dq[j] * dq[k];
  }
}

KaVector6 coriolisAt(const double* q, const double* dq) {
  KaVector6 c;
  eomInit(vec6(q));
  eomGetCoriolis(c, vec6(dq));
  return c;
}

// The potential energy whose gradient is eomGetGravity's G.
double potential(const double* q) {
  const double s2 = sin(q[1]), c2 = cos(q[1]), S23 = sin(q[1] + q[2]), C23 = cos(q[1] + q[2]);
  return -42.48732582 * s2 - 1.024164 * c2 + 13.63114215 * C23 + 0.24892875 * S23 +
         0.0282528 * (C23 * cos(q[4]) - S23 * cos(q[3]) * sin(q[4]));
}

class Eom560Dynamics : public ::testing::Test {
protected:
  std::mt19937 gen{1986};
  std::uniform_real_distribution<double> angle{-M_PI, M_PI};
  std::uniform_real_distribution<double> rate{-2.0, 2.0};
  void randomize(double* v, std::uniform_real_distribution<double>& d) {
    for (int i = 0; i < 6; i++) v[i] = d(gen);
  }
};

}  // namespace

// c_i = sum_jk G_ijk dq_j dq_k with G_ijk = (dM_ij/dq_k + dM_ik/dq_j -
// dM_jk/dq_i) / 2, the derivatives of M taken numerically. Every rate pair
// is probed alone too (dq = e_j + e_k), so a wrong symbol cannot hide behind
// a large neighbour.
TEST_F(Eom560Dynamics, CoriolisIsTheChristoffelProductOfTheInertiaMatrix) {
  for (int n = 0; n < 100; n++) {
    double q[6];
    randomize(q, angle);
    double dM[6][6][6];  // dM[k][i][j] = dM_ij/dq_k
    for (int k = 0; k < 6; k++) inertiaDerivative(q, k, dM[k]);
    auto christoffel = [&](const double* dq, double* c) { christoffelProduct(dM, dq, c); };
    double dq[6], expected[6];
    randomize(dq, rate);
    christoffel(dq, expected);
    KaVector6 c = coriolisAt(q, dq);
    for (int i = 0; i < 6; i++)
      ASSERT_NEAR(c.elementAt(i), expected[i], 2e-4) << "c(" << i << ") sample " << n;

    for (int j = 0; j < 6; j++)
      for (int k = j; k < 6; k++) {
        double e[6] = {0, 0, 0, 0, 0, 0};
        e[j] += 1.0;
        e[k] += 1.0;
        christoffel(e, expected);
        c = coriolisAt(q, e);
        for (int i = 0; i < 6; i++)
          ASSERT_NEAR(c.elementAt(i), expected[i], 5e-5)
              << "c(" << i << ") for rates " << j << "," << k << " sample " << n;
      }
  }
}

TEST_F(Eom560Dynamics, CoriolisVanishesAtRestAndScalesWithTheSquareOfTheRates) {
  double q[6], dq[6], dq3[6];
  randomize(q, angle);
  randomize(dq, rate);
  for (int i = 0; i < 6; i++) dq3[i] = 3 * dq[i];
  const double zero[6] = {0, 0, 0, 0, 0, 0};
  KaVector6 c0 = coriolisAt(q, zero), c1 = coriolisAt(q, dq), c3 = coriolisAt(q, dq3);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(c0.elementAt(i), 0.0f) << i;
    EXPECT_NEAR(c3.elementAt(i), 9 * c1.elementAt(i), 1e-4 + 1e-5 * fabs(c3.elementAt(i))) << i;
  }
  // The arm's kinetic energy changes only through the torques, so
  // dq^T c = dq^T dM/dt dq / 2 (the skew symmetry of dM/dt - 2C).
  double dM[6][6][6];
  for (int k = 0; k < 6; k++) inertiaDerivative(q, k, dM[k]);
  double half = 0, work = 0;
  for (int i = 0; i < 6; i++) {
    work += dq[i] * c1.elementAt(i);
    for (int j = 0; j < 6; j++)
      for (int k = 0; k < 6; k++) half += 0.5 * dq[i] * dM[k][i][j] * dq[k] * dq[j];
  }
  EXPECT_NEAR(work, half, 1e-4);
}

// The recursive Newton-Euler model of the arm whose links eom560's inertia
// describes (the published links with the lighter forearm,
// data/puma560-measured.param, friction left out): its C(q, dq) dq is its
// inverse dynamics at zero acceleration less its gravity. Its rotor
// inertias differ from eom560's but are constant, so they do not enter.
// Joints 3 to 6, whose inertia terms the two share, agree outright; on
// joints 1 and 2 the models differ by what eom560's inertia rounds or drops
// (up to 0.35 kg m^2 in M(0,0)), and the difference of the two Coriolis
// vectors is exactly the Christoffel product of the difference of the two
// inertia matrices.
TEST_F(Eom560Dynamics, CoriolisAgreesWithTheRecursiveNewtonEulerModelOfTheSameArm) {
  KaRobot robot(6, KA_PUMA_MEASURED_PARAM_FILE, 0, 0);
  ASSERT_EQ(robot.flag(), 1);
  auto robotInertia = [&](const double* q, double M[6][6]) {
    for (int i = 0; i < 6; i++) robot.jointState()->q()[i] = (float)q[i];
    float m[36];
    robot.inertiaMatrix(m);
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) M[i][j] = m[i * 6 + j];
  };
  double worst[6] = {0, 0, 0, 0, 0, 0}, scale[6] = {0, 0, 0, 0, 0, 0}, worstExplained = 0;
  for (int n = 0; n < 200; n++) {
    double q[6], dq[6];
    randomize(q, angle);
    randomize(dq, rate);
    for (int i = 0; i < 6; i++) {
      robot.jointState()->q()[i] = (float)q[i];
      robot.jointState()->dq()[i] = (float)dq[i];
      robot.jointAcceleration()[i] = 0.0f;
    }
    robot.invDynamics();
    float G[6];
    ASSERT_EQ(robot.gravity(G), 1);
    double kdl[6];
    for (int i = 0; i < 6; i++) kdl[i] = robot.jointForce()[i] - G[i];
    KaVector6 c = coriolisAt(q, dq);

    // The Christoffel product of M_eom560 - M_generic, by differences.
    double dM[6][6][6];
    for (int k = 0; k < 6; k++) {
      double de[6][6], dr[6][6];
      inertiaDerivative(q, k, de);
      numericDerivative(robotInertia, q, k, dr);
      for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) dM[k][i][j] = de[i][j] - dr[i][j];
    }
    double explained[6];
    christoffelProduct(dM, dq, explained);
    for (int i = 0; i < 6; i++) {
      worst[i] = fmax(worst[i], fabs(c.elementAt(i) - kdl[i]));
      scale[i] = fmax(scale[i], fabs(kdl[i]));
      worstExplained = fmax(worstExplained, fabs(c.elementAt(i) - kdl[i] - explained[i]));
    }
  }
  for (int i = 0; i < 6; i++)
    printf("joint %d: largest |c| %.3f N*m, largest difference between the models %.4f N*m\n", i + 1,
           scale[i], worst[i]);
  printf("difference not explained by the two inertia matrices: %.2e N*m\n", worstExplained);
  for (int i = 2; i < 6; i++) EXPECT_LT(worst[i], 5e-3) << "joint " << i + 1;
  EXPECT_LT(worstExplained, 5e-4);
}

// The free arm (tau = 0, no friction): M ddq = -c - G keeps the energy
// dq^T M dq / 2 + V(q) over seconds. Leaving c out changes it by joules.
TEST_F(Eom560Dynamics, FreeArmKeepsItsEnergy) {
  auto accel = [](const double* q, const double* dq, double* ddq, bool withCoriolis) {
    KaMatrix6 M, Minv;
    KaVector6 c, G;
    eomInit(vec6(q));
    eomGetJSIM(M);
    eomGetCoriolis(c, vec6(dq));
    eomGetGravity(G);
    M.inverseSPD(Minv);
    for (int i = 0; i < 6; i++) {
      ddq[i] = 0;
      for (int j = 0; j < 6; j++)
        ddq[i] -= Minv.elementAt(i, j) * ((withCoriolis ? c.elementAt(j) : 0.0) + G.elementAt(j));
    }
  };
  auto energy = [](const double* q, const double* dq) {
    double M[6][6];
    inertiaAt(q, M);
    double T = 0;
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) T += 0.5 * dq[i] * M[i][j] * dq[j];
    return T + potential(q);
  };
  auto drift = [&](const double* q0, const double* dq0, bool withCoriolis) {
    double y[12], k[4][12], t[12];
    for (int i = 0; i < 6; i++) y[i] = q0[i], y[6 + i] = dq0[i];
    const double e0 = energy(y, y + 6), dt = 5e-4;
    double worst = 0;
    for (int step = 0; step < 6000; step++) {  // 3 s
      const double a[4] = {0, 0.5, 0.5, 1};
      for (int s = 0; s < 4; s++) {
        for (int i = 0; i < 12; i++) t[i] = y[i] + (s ? a[s] * dt * k[s - 1][i] : 0.0);
        for (int i = 0; i < 6; i++) k[s][i] = t[6 + i];
        accel(t, t + 6, k[s] + 6, withCoriolis);
      }
      for (int i = 0; i < 12; i++) y[i] += dt / 6 * (k[0][i] + 2 * k[1][i] + 2 * k[2][i] + k[3][i]);
      worst = fmax(worst, fabs(energy(y, y + 6) - e0));
    }
    return worst;
  };
  for (int n = 0; n < 3; n++) {
    double q[6], dq[6];
    randomize(q, angle);
    randomize(dq, rate);
    const double with = drift(q, dq, true), without = drift(q, dq, false);
    printf("energy drift over 3 s: %.2e J with c, %.2e J without\n", with, without);
    EXPECT_LT(with, 2e-3) << "sample " << n;
    EXPECT_GT(without, 100 * with) << "sample " << n;
  }
}
