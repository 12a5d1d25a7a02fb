// The simulated arm's own dynamics against the generic dynamics model read
// from the same file, and the shipped files against the closed-form model.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

#include "matrix/KaMatrix6.h"
#include "matrix/KaVector6.h"
#include "robot/KaRobot.h"
#include "robot/eom560.h"
#include "sim/KaSimArmDynamics.h"
#include "sim/KaSimCholesky.h"
#include "sim/KaSimPuma560.h"

namespace {

const float kStates[][12] = {
    // q1..q6, dq1..dq6
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f, 0.5f, -1.0f, 1.5f, 2.0f, -2.5f, 3.0f},
    {-2.5f, -3.5f, 3.6f, -1.8f, 1.6f, 2.2f, -1.2f, 0.7f, -0.3f, 1.1f, 0.4f, -2.0f},
    {2.6f, 0.7f, -0.7f, 2.8f, -1.6f, -2.2f, 2.0f, 2.0f, 2.0f, -3.0f, 3.0f, 1.0f},
};

struct Files {
  const char* name;
  const char* path;
};

class BothFiles : public ::testing::TestWithParam<Files> {};

// Inertia, gravity and the accelerations a torque gives agree with the
// generic model (single precision) to its own precision.
void expectAgreement(const char* path) {
  KaRobot model(6, path, 0, 0);
  ASSERT_EQ(model.flag(), 1);
  KaSimArmDynamics dyn(model);
  ASSERT_EQ(dyn.flag(), 1);
  const double tau[6] = {30, -80, 25, 4, -3, 2};
  for (const float* s : kStates) {
    double q[6], dq[6];
    for (int i = 0; i < 6; i++) {
      q[i] = s[i];
      dq[i] = s[6 + i];
      model.jointState()->q()[i] = s[i];
      model.jointState()->dq()[i] = s[6 + i];
      model.jointForce()[i] = (float)tau[i];
    }
    dyn.setPosition(q);
    double M[36], G[6], b[6];
    float Mf[36], Gf[6];
    dyn.inertia(M);
    dyn.gravity(G);
    dyn.bias(dq, b);
    ASSERT_EQ(model.inertiaMatrix(Mf), 1);
    ASSERT_EQ(model.gravity(Gf), 1);
    for (int k = 0; k < 36; k++) EXPECT_NEAR(M[k], Mf[k], 2e-5 * (1 + fabs(Mf[k]))) << "M element " << k;
    for (int i = 0; i < 6; i++) EXPECT_NEAR(G[i], Gf[i], 2e-5 * (1 + fabs(Gf[i]))) << "gravity " << i;

    model.fwdDynamics();
    KaSimCholesky f;
    ASSERT_EQ(f.factor(M, 6, 6), 1);
    double ddq[6];
    for (int i = 0; i < 6; i++) ddq[i] = tau[i] - b[i];
    f.solve(ddq);
    for (int i = 0; i < 6; i++) {
      const double ref = model.jointState()->ddq()[i];
      EXPECT_NEAR(ddq[i], ref, 1e-4 * (1 + fabs(ref))) << "acceleration " << i << " at q1 = " << s[0];
    }
  }
}

TEST_P(BothFiles, DynamicsAgreeWithTheGenericModelOfTheSameFile) { expectAgreement(GetParam().path); }

// Neither shipped file has what takes the general paths: a chain in the
// standard convention with twists that are not quarter turns (each link's
// inertia then off its axes), link frames offset, a tilted base and a load
// off the last link's axis.
TEST(SimArmDynamics, AStandardChainWithATiltedBaseAndAnOffsetLoadAgreesWithTheGenericModel) {
  const char* text =
      "global 1 1 2  0.1 -0.2 0.3  0.9 0.1 -0.2 0.3  0.02 -0.01 0.05  1.5  0.004 0.006 0.008  0 0\n"
      "link 1 0  1.2  0.05  0.6   0.1  3.0  0.01 0.02 -0.05  0.05 0.06 0.04  0.3\n"
      "  1 0 0  -3 3  0.01 0.02 0.03\n"
      "link 2 0 -0.4  0.43  0.1  -0.2  17.4 0.068 0.006 -0.016  0.13 0.524 0.539  0.5\n"
      "  1 0 0  -3 3  0 -0.02 0.01\n"
      "link 3 0  0.3  0.02  0.15  0.3  4.8  0.01 -0.07 0.014  0.066 0.0125 0.066  0.4\n"
      "  1 0 0  -3 3  0.03 0 -0.01\n"
      "link 4 0  1.5707963  0  0.43  0  0.82  0 0.01 -0.019  1.8e-3 1.8e-3 1.3e-3  0.2\n"
      "  0.4 0 0  -3 3  0 0 0\n"
      "link 5 0 -1.1  0.01  0  0.2  0.34  0.005 0 0.002  0.3e-3 0.3e-3 0.4e-3  0.18\n"
      "  0.4 0 0  -3 3  0.001 0.002 0\n"
      "link 6 0  0.7  0  0.05  0  0.09  0.01 -0.01 0.032  0.15e-3 0.15e-3 0.04e-3  0.2\n"
      "  0.2 0 0  -3 3  0 0 0.01\n";
  char name[] = "/tmp/ka_sim_general_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text, strlen(text)), (ssize_t)strlen(text));
  close(fd);
  {
    KaRobot model(6, name, 0, 0);
    ASSERT_EQ(model.flag(), 1);
    ASSERT_GT(model.global().mass, 0.0f);
  }
  expectAgreement(name);
  unlink(name);
}

// The wrist frame and Jacobian of the last link: the frame against the
// model's, the Jacobian against a finite difference of the frame's origin.
TEST_P(BothFiles, WristJacobianIsTheDerivativeOfTheWristPosition) {
  KaRobot model(6, GetParam().path, 0, 0);
  KaSimArmDynamics dyn(model);
  ASSERT_EQ(dyn.flag(), 1);
  double q[6] = {0.3, -0.5, 0.9, 0.4, 0.6, -0.3};
  double R[9], p[3], J[36];
  dyn.setPosition(q);
  dyn.wrist(R, p, J);
  for (int i = 0; i < 6; i++) model.jointState()->q()[i] = (float)q[i];
  model.updateTransform();
  for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], model.eeTransform().translation()[k], 1e-5);
  const double h = 1e-6;
  for (int j = 0; j < 6; j++) {
    double qp[6], qm[6], Rp[9], Rm[9], pp[3], pm[3], unused[36];
    for (int i = 0; i < 6; i++) qp[i] = qm[i] = q[i];
    qp[j] += h;
    qm[j] -= h;
    dyn.setPosition(qp);
    dyn.wrist(Rp, pp, unused);
    dyn.setPosition(qm);
    dyn.wrist(Rm, pm, unused);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(J[k * 6 + j], (pp[k] - pm[k]) / (2 * h), 1e-6) << "joint " << j + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(SimArm, BothFiles,
                         ::testing::Values(Files{"Model", KaSimPuma560::defaultParamFile()},
                                           Files{"Measured", KaSimPuma560::measuredParamFile()}),
                         [](const ::testing::TestParamInfo<Files>& info) {
                           return std::string(info.param.name);
                         });

// The shipped model file is the arm eom560 describes: the same gravity.
TEST(SimArmParameters, ModelFileHasTheGravityOfTheClosedFormModel) {
  KaRobot model(6, KaSimPuma560::defaultParamFile(), 0, 0);
  ASSERT_EQ(model.flag(), 1);
  for (const float* s : kStates) {
    for (int i = 0; i < 6; i++) model.jointState()->q()[i] = s[i];
    float M[36], G[6];
    ASSERT_EQ(model.inertiaMatrix(M), 1);
    ASSERT_EQ(model.gravity(G), 1);
    KaVector6 qv(s[0], s[1], s[2], s[3], s[4], s[5]), g;
    KaMatrix6 Mc;
    eomInit(qv);
    eomGetJSIM(Mc);
    eomGetGravity(g);
    for (int i = 0; i < 6; i++)
      EXPECT_NEAR(G[i], g.elementAt(i), 0.05 + 1e-3 * fabs(g.elementAt(i))) << "gravity " << i;
  }
}

// Upper arm and forearm upright, the waist turns link 1 and the rotor
// behind it, and little else: M11 holds both (0.35 + 1.14 kg m^2), as
// eom560's constant term does, in both files.
TEST(SimArmParameters, JointOneInertiaHoldsTheRotorAndTheLinkAlike) {
  const float upright[6] = {0, -1.5707963f, 1.5707963f, 0, 0, 0};
  KaVector6 qv(upright[0], upright[1], upright[2], upright[3], upright[4], upright[5]);
  KaMatrix6 Mc;
  eomInit(qv);
  eomGetJSIM(Mc);
  for (const char* file : {KaSimPuma560::defaultParamFile(), KaSimPuma560::measuredParamFile()}) {
    KaRobot model(6, file, 0, 0);
    ASSERT_EQ(model.flag(), 1) << file;
    for (int i = 0; i < 6; i++) model.jointState()->q()[i] = upright[i];
    float M[36];
    ASSERT_EQ(model.inertiaMatrix(M), 1);
    EXPECT_GT(M[0], Mc.elementAt(0, 0) - 0.05) << file;
    EXPECT_LT(M[0], Mc.elementAt(0, 0) + 0.2) << file;
  }
}

// The measured arm carries no tool at the wrist: eom560's gravity is about
// 1.24 kg at the wrist centre heavier on the shoulder and the elbow.
TEST(SimArmParameters, MeasuredArmIsLighterThanTheClosedFormModelByTheWristLoad) {
  KaRobot model(6, KaSimPuma560::measuredParamFile(), 0, 0);
  ASSERT_EQ(model.flag(), 1);
  for (int i = 0; i < 6; i++) model.jointState()->q()[i] = 0.0f;  // upper arm out along x, forearm up
  float G[6];
  ASSERT_EQ(model.gravity(G), 1);
  KaVector6 zero(0, 0, 0, 0, 0, 0), g;
  eomInit(zero);
  eomGetGravity(g);
  EXPECT_NEAR(fabs(g.elementAt(1)) - fabs(G[1]), 1.24 * 9.81 * 0.4318, 0.6);
  for (int i = 0; i < 6; i++) {
    if (i == 1) continue;
    EXPECT_NEAR(G[i], g.elementAt(i), 0.6) << "gravity " << i;
  }
}

// The rotors turn with the motor angles m = C q of the wrist's gear train:
// the arm's inertia is the links' plus, for each motor, its rotor inertia Jm
// spun at G dm/dt. Built here from the motor side, each motor's angle taken
// from the arm's own motorAnglesOf and its Jm from the file's reflected
// inertia over G^2.
TEST(SimArmParameters, InertiaOfTheCoupledWristEqualsTheRotorsSeenFromTheMotors) {
  KaSimPuma560 arm(KaSimPuma560::measuredParamFile());
  ASSERT_EQ(arm.flag(), 1);
  ASSERT_TRUE(arm.coupledRotors());
  KaSimArmDynamics links(arm.model());  // rotors each on its own joint
  double motorOf[6][6];                 // motorOf[j]: motor angles for q = e_j
  for (int j = 0; j < 6; j++) {
    double e[6] = {0, 0, 0, 0, 0, 0};
    e[j] = 1.0;
    KaSimPuma560::motorAnglesOf(e, motorOf[j]);
  }
  KaSimArmDynamics dyn = arm.dynamics();  // the arm's own, at other positions
  for (const float* s : kStates) {
    double q[6], M[36], L[36];
    for (int i = 0; i < 6; i++) q[i] = s[i];
    dyn.setPosition(q);
    dyn.inertia(M);
    links.setPosition(q);
    links.inertia(L);
    for (int i = 0; i < 6; i++) L[i * 6 + i] -= arm.model().link(i).Imotor;
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) {
        double rotors = 0.0;
        for (int k = 0; k < 6; k++) {
          const double G = KaSimPuma560::gearRatio(k);
          const double Jm = arm.model().link(k).Imotor / (G * G);
          rotors += Jm * (G * motorOf[i][k]) * (G * motorOf[j][k]);
        }
        EXPECT_NEAR(M[i * 6 + j], L[i * 6 + j] + rotors, 1e-6) << "M(" << i + 1 << "," << j + 1 << ")";
      }
  }
  // What the coupling adds: motor 6's rotor on joint 5 and between 5 and 6.
  double R[36];
  arm.dynamics().rotorInertia(R);
  EXPECT_NEAR(R[4 * 6 + 5], 0.180556 * 0.206, 1e-4);
  EXPECT_NEAR(R[4 * 6 + 4] - arm.model().link(4).Imotor, 0.180556 * 0.180556 * 0.206, 1e-5);

  // Uncoupled, each rotor is on its own joint, as in the generic model.
  arm.setCoupledRotors(false);
  arm.dynamics().rotorInertia(R);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) EXPECT_EQ(R[i * 6 + j], i == j ? (double)arm.model().link(i).Imotor : 0.0);
}

// The one solver: solutions and the inverse against the identity, and a
// matrix that is not positive definite refused.
TEST(SimArmSolver, CholeskySolvesAndInvertsAndRefusesAnIndefiniteMatrix) {
  const double A[9] = {4, 1, 0.5, 1, 3, -0.2, 0.5, -0.2, 2};
  KaSimCholesky f;
  ASSERT_EQ(f.factor(A, 3, 3), 1);
  double inv[9];
  f.inverse(inv, 3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0;
      for (int k = 0; k < 3; k++) s += A[i * 3 + k] * inv[k * 3 + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
    }
  const int pick[2] = {2, 0};
  ASSERT_EQ(f.factorBlock(A, pick, 2, 3), 1);  // [[2, 0.5], [0.5, 4]]
  double x[2] = {2.5, 4.5};
  f.solve(x);
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], 1.0, 1e-14);

  const double indefinite[4] = {1, 2, 2, 1};
  EXPECT_EQ(f.factor(indefinite, 2, 2), 0);
  const double nan[1] = {NAN};
  EXPECT_EQ(f.factor(nan, 1, 1), 0);
  EXPECT_EQ(f.factor(A, 7, 3), 0);
}

}  // namespace
