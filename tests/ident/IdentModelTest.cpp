#include <gtest/gtest.h>

#include <math.h>

#include <random>

#include "robot/KaIdentModel.h"
#include "robot/KaRobot.h"
#include "sim/KaSimArmDynamics.h"
#include "sim/KaSimPuma560.h"

namespace {

const double kC45 = 0.0139037, kC46 = -0.0130401, kC56 = 0.180556;

class IdentModelTest : public ::testing::Test {
protected:
  IdentModelTest() : robot(6, KA_PUMA_MEASURED_PARAM_FILE, 1, 0), independent(robot, 0, 0, 0) {}

  void randomState(double* q, double* dq, double* ddq) {
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), rate(-2.0, 2.0), accel(-6.0, 6.0);
    for (int i = 0; i < 6; i++) {
      q[i] = angle(gen), dq[i] = rate(gen), ddq[i] = accel(gen);
      // Well away from rest, where the model's friction follows the sign of
      // the velocity.
      if (fabs(dq[i]) < 0.05) dq[i] = 0.05;
    }
  }

  // The model's inverse dynamics in double precision inputs it reads as floats.
  void modelTorques(KaRobot& model, const double* q, const double* dq, const double* ddq, double* tau) {
    for (int i = 0; i < 6; i++) {
      model.jointState()->q()[i] = (float)q[i];
      model.jointState()->dq()[i] = (float)dq[i];
      model.jointAcceleration()[i] = (float)ddq[i];
    }
    model.invDynamics();
    for (int i = 0; i < 6; i++) tau[i] = model.jointForce()[i];
  }

  std::mt19937 gen{560};
  KaRobot robot;
  KaIdentModel independent;  // rotors without the wrist gear train, as the model has them
};

}  // namespace

// Y p against the generic model's Newton-Euler (on the kinematics and
// dynamics library) for the parameters of two different arms.
TEST_F(IdentModelTest, RegressorTimesParametersIsTheModelsInverseDynamics) {
  ASSERT_EQ(robot.flag(), 1);
  ASSERT_EQ(independent.flag(), 1);
  for (const char* file : {KA_PUMA_MEASURED_PARAM_FILE, KA_PUMA_PARAM_FILE}) {
    KaRobot model(6, file, 1, 0);
    double p[KaIdentModel::kFull];
    KaIdentModel::parametersOf(model, p);
    for (int s = 0; s < 50; s++) {
      double q[6], dq[6], ddq[6], Y[6 * KaIdentModel::kFull], tau[6];
      randomState(q, dq, ddq);
      // The model computes in double from float inputs: give both the same.
      for (int i = 0; i < 6; i++) q[i] = (float)q[i], dq[i] = (float)dq[i], ddq[i] = (float)ddq[i];
      independent.regressor(q, dq, ddq, Y);
      modelTorques(model, q, dq, ddq, tau);
      for (int i = 0; i < 6; i++) {
        double yp = 0;
        for (int c = 0; c < KaIdentModel::kFull; c++) yp += Y[i * KaIdentModel::kFull + c] * p[c];
        EXPECT_NEAR(yp, tau[i], 2e-5 * (1 + fabs(tau[i]))) << file << " joint " << i + 1;
      }
    }
  }
}

// A tilted base and a load in the hand reach the regressor through the
// geometry and the parameters of link 6.
TEST_F(IdentModelTest, BaseFrameAndLoadAreThoseOfTheModel) {
  const char* text =
      "global 1 0 2  0.1 0.2 0.3  0.9238795 0.3826834 0 0  0.01 0.02 0.05  1.5  0.002 0.003 0.001  0 0\n";
  char name[] = "/tmp/ka_ident_XXXXXX";
  const int fd = mkstemp(name);
  FILE* out = fdopen(fd, "w");
  fputs(text, out);
  // The links of the measured arm, copied from the file.
  FILE* in = fopen(KA_PUMA_MEASURED_PARAM_FILE, "r");
  char line[512];
  while (fgets(line, sizeof line, in))
    if (strncmp(line, "global", 6) != 0) fputs(line, out);
  fclose(in);
  fclose(out);
  KaRobot model(6, name, 1, 0);
  unlink(name);
  ASSERT_EQ(model.flag(), 1);
  KaIdentModel ident(model, 0, 0, 0);
  double p[KaIdentModel::kFull];
  KaIdentModel::parametersOf(model, p);
  for (int s = 0; s < 20; s++) {
    double q[6], dq[6], ddq[6], Y[6 * KaIdentModel::kFull], tau[6];
    randomState(q, dq, ddq);
    for (int i = 0; i < 6; i++) q[i] = (float)q[i], dq[i] = (float)dq[i], ddq[i] = (float)ddq[i];
    ident.regressor(q, dq, ddq, Y);
    modelTorques(model, q, dq, ddq, tau);
    for (int i = 0; i < 6; i++) {
      double yp = 0;
      for (int c = 0; c < KaIdentModel::kFull; c++) yp += Y[i * KaIdentModel::kFull + c] * p[c];
      EXPECT_NEAR(yp, tau[i], 2e-5 * (1 + fabs(tau[i]))) << "joint " << i + 1;
    }
  }
}

// The rotors of the wrist turn with the gear train: their torques are those
// of the kinetic energy of motors turning at T dq.
TEST_F(IdentModelTest, WristRotorsFollowTheGearTrain) {
  KaIdentModel coupled(robot, kC45, kC46, kC56);
  const double T[6][6] = {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0},    {0, 0, 1, 0, 0, 0},
                          {0, 0, 0, 1, 0, 0}, {0, 0, 0, kC45, 1, 0}, {0, 0, 0, kC46, kC56, 1}};
  const double Ia[6] = {1.1, 4.7, 0.86, 0.2, 0.18, 0.21};
  double q[6], dq[6], ddq[6], Y[6 * KaIdentModel::kFull], Y0[6 * KaIdentModel::kFull];
  randomState(q, dq, ddq);
  coupled.regressor(q, dq, ddq, Y);
  independent.regressor(q, dq, ddq, Y0);
  for (int i = 0; i < 6; i++) {
    double expected = 0, rotors = 0;
    for (int k = 0; k < 6; k++) {
      double motorAcc = 0;
      for (int j = 0; j < 6; j++) motorAcc += T[k][j] * ddq[j];
      expected += T[k][i] * Ia[k] * motorAcc;
      rotors += Y[i * KaIdentModel::kFull + 14 * k + KaIdentModel::IA] * Ia[k];
    }
    EXPECT_NEAR(rotors, expected, 1e-12);
    // Everything but the rotors is the same with and without the gear train.
    for (int c = 0; c < KaIdentModel::kFull; c++)
      if (c % 14 != KaIdentModel::IA) {
        EXPECT_EQ(Y[i * KaIdentModel::kFull + c], Y0[i * KaIdentModel::kFull + c]);
      }
  }
}

// Base parameters: Yb P p = Y p for any p, fewer of them than full ones, and
// the columns of Yb independent.
TEST_F(IdentModelTest, BaseParametersReproduceTheTorquesOfAnyParameters) {
  KaIdentModel model(robot, kC45, kC46, kC56);
  const int nb = model.reduce();
  ASSERT_GT(nb, 30);
  ASSERT_LT(nb, KaIdentModel::kFull);
  std::normal_distribution<double> any(0.0, 1.0);
  double p[KaIdentModel::kFull];
  for (double& v : p) v = any(gen);
  std::vector<double> beta(nb), Yb(6 * nb);
  model.baseOf(p, beta.data());
  for (int s = 0; s < 30; s++) {
    double q[6], dq[6], ddq[6], Y[6 * KaIdentModel::kFull];
    randomState(q, dq, ddq);
    model.regressor(q, dq, ddq, Y);
    model.baseRegressor(q, dq, ddq, Yb.data());
    for (int i = 0; i < 6; i++) {
      double full = 0, base = 0;
      for (int c = 0; c < KaIdentModel::kFull; c++) full += Y[i * KaIdentModel::kFull + c] * p[c];
      for (int b = 0; b < nb; b++) base += Yb[i * nb + b] * beta[b];
      EXPECT_NEAR(base, full, 1e-8 * (1 + fabs(full)));
    }
  }
  // Every friction parameter is a base parameter of its own.
  for (int i = 0; i < 6; i++)
    for (int k : {KaIdentModel::FV, KaIdentModel::FCP, KaIdentModel::FCM}) {
      int found = 0;
      for (int b = 0; b < nb; b++) found += model.baseLead(b) == 14 * i + k;
      EXPECT_EQ(found, 1) << KaIdentModel::parameterName(14 * i + k);
    }
  // Rotor 1 and link 1's axial inertia only ever act together.
  bool together = false;
  for (int b = 0; b < nb; b++) {
    const double* row = model.baseRow(b);
    if (row[KaIdentModel::IA] == 1.0 && row[KaIdentModel::ZZ] == 1.0) together = true;
  }
  EXPECT_TRUE(together);
}

// The simulated arm's own dynamics, with its wrist rotors through the gear
// train: M ddq + bias plus friction is Y p of the coupled model.
TEST_F(IdentModelTest, RegressorOfTheCoupledWristIsTheSimulatedArmsDynamics) {
  KaSimArmDynamics sim(robot);
  ASSERT_EQ(sim.flag(), 1);
  double C[36];
  KaSimPuma560::couplingMatrix(C);
  sim.coupleRotors(C);
  KaIdentModel coupled(robot, kC45, kC46, kC56);
  double p[KaIdentModel::kFull];
  KaIdentModel::parametersOf(robot, p);
  for (int s = 0; s < 30; s++) {
    double q[6], dq[6], ddq[6], Y[6 * KaIdentModel::kFull], M[36], bias[6];
    randomState(q, dq, ddq);
    coupled.regressor(q, dq, ddq, Y);
    sim.setPosition(q);
    sim.inertia(M);
    sim.bias(dq, bias);
    for (int i = 0; i < 6; i++) {
      double tau = bias[i] + sim.viscous(i) * dq[i] + (dq[i] > 0 ? sim.coulomb(i, 1) : -sim.coulomb(i, -1));
      for (int j = 0; j < 6; j++) tau += M[i * 6 + j] * ddq[j];
      double yp = 0;
      for (int c = 0; c < KaIdentModel::kFull; c++) yp += Y[i * KaIdentModel::kFull + c] * p[c];
      // The twists in single precision against the right angles they stand for.
      EXPECT_NEAR(yp, tau, 2e-7 * (1 + fabs(tau))) << "joint " << i + 1;
    }
  }
}
