#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <random>

#include "robot/KaExcitation.h"
#include "robot/KaIdentFit.h"
#include "robot/KaIdentModel.h"
#include "robot/KaIdentParamFile.h"
#include "robot/KaRobot.h"

namespace {

const double kC45 = 0.0139037, kC46 = -0.0130401, kC56 = 0.180556;
// Joint resolution of the arm's encoders: 2 pi / (counts per revolution x gear ratio).
const double kResolution[6] = {2 * M_PI / (1000 * 62.61), 2 * M_PI / (800 * 107.36),
                               2 * M_PI / (1000 * 53.69), 2 * M_PI / (1000 * 76.01),
                               2 * M_PI / (1000 * 71.91), 2 * M_PI / (1000 * 76.73)};

KaExcitationLimits pumaLimits() {
  KaExcitationLimits l = {{-2.4, -3.5, -0.4, -1.5, -1.5, -2.5},
                          {2.4, 0.4, 3.5, 2.5, 1.5, 2.5},
                          {1.5, 1.5, 1.5, 3.0, 3.0, 3.0},
                          {3.0, 3.0, 3.0, 6.0, 6.0, 6.0}};
  return l;
}

// The arm of the measured parameter file (its Coulomb friction differs with
// the direction), and the model that identifies it.
class IdentFitTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    robot_ = new KaRobot(6, KA_PUMA_MEASURED_PARAM_FILE, 1, 0);
    model_ = new KaIdentModel(*robot_, kC45, kC46, kC56);
    model_->reduce();
    excitation_ = new KaExcitation(KaExcitation::optimised(*model_, pumaLimits(), 10.0, 5, 150, 7));
    validation_ = new KaExcitation(KaExcitation::optimised(*model_, pumaLimits(), 10.0, 5, 0, 99));
  }
  static void TearDownTestSuite() {
    delete validation_;
    delete excitation_;
    delete model_;
    delete robot_;
  }

  IdentFitTest() {
    KaIdentModel::parametersOf(*robot_, p);
    beta.resize(model_->baseCount());
    model_->baseOf(p, beta.data());
  }

  void torques(const double* q, const double* dq, const double* ddq, double* tau) const {
    double Y[6 * KaIdentModel::kFull];
    model_->regressor(q, dq, ddq, Y);
    for (int i = 0; i < 6; i++) {
      tau[i] = 0;
      for (int c = 0; c < KaIdentModel::kFull; c++) tau[i] += Y[i * KaIdentModel::kFull + c] * p[c];
    }
  }

  // A recording of `seconds` along a trajectory, positions read through
  // encoders of the arm's resolution when `quantise`.
  KaIdentRecording record(const KaExcitation& e, double seconds, bool quantise) const {
    KaIdentRecording rec;
    rec.rate = 1000;
    for (int k = 0; k < (int)(seconds * 1000); k++) {
      double q[6], dq[6], ddq[6], tau[6];
      e.evaluate(k / 1000.0, q, dq, ddq);
      torques(q, dq, ddq, tau);
      if (quantise)
        for (int i = 0; i < 6; i++) q[i] = floor(q[i] / kResolution[i]) * kResolution[i];
      rec.add(q, tau);
    }
    return rec;
  }

  static KaRobot* robot_;
  static KaIdentModel* model_;
  static KaExcitation* excitation_;
  static KaExcitation* validation_;
  double p[KaIdentModel::kFull];
  std::vector<double> beta;
};

KaRobot* IdentFitTest::robot_ = nullptr;
KaIdentModel* IdentFitTest::model_ = nullptr;
KaExcitation* IdentFitTest::excitation_ = nullptr;
KaExcitation* IdentFitTest::validation_ = nullptr;

}  // namespace

TEST(ExcitationTest, StaysWithinItsLimitsAndIsBetterConditionedOptimised) {
  KaIdentModel model(KaRobot(6, KA_PUMA_MEASURED_PARAM_FILE, 1, 0), kC45, kC46, kC56);
  ASSERT_GT(model.reduce(), 0);
  const KaExcitationLimits limits = pumaLimits();
  const KaExcitation start = KaExcitation::optimised(model, limits, 10.0, 5, 0, 3);
  const KaExcitation better = KaExcitation::optimised(model, limits, 10.0, 5, 200, 3);
  EXPECT_TRUE(start.within(limits));
  EXPECT_TRUE(better.within(limits));
  EXPECT_LT(better.conditionNumber(model), start.conditionNumber(model));
  // Periodic, and each joint reaches one of its limits.
  double a[6], b[6], c[6], d[6], e[6], f[6];
  better.evaluate(1.3, a, b, c);
  better.evaluate(11.3, d, e, f);
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(a[i], d[i], 1e-9);
    double x, v, acc;
    better.extremes(i, &x, &v, &acc);
    const double use = fmax(x / (0.5 * (limits.upper[i] - limits.lower[i])),
                            fmax(v / limits.velocity[i], acc / limits.acceleration[i]));
    EXPECT_GT(use, 0.99);
    EXPECT_LE(use, 1.0);
  }
}

TEST(LowPassTest, PassesSlowSignalsWithoutLagAndStopsFastOnes) {
  const int n = 4000;
  std::vector<double> slow(n), fast(n);
  for (int k = 0; k < n; k++) {
    slow[k] = sin(2 * M_PI * 1.0 * k / 1000.0);
    fast[k] = sin(2 * M_PI * 60.0 * k / 1000.0);
  }
  std::vector<double> s = slow, f = fast;
  KaIdentFit::lowPass(s.data(), n, 1, 1000.0, 10.0);
  KaIdentFit::lowPass(f.data(), n, 1, 1000.0, 10.0);
  for (int k = 500; k < n - 500; k++) {
    EXPECT_NEAR(s[k], slow[k], 1e-6);
    EXPECT_NEAR(f[k], 0.0, 1e-5);
  }
}

// With exact positions, velocities and accelerations the fit returns the
// base parameters of the arm to rounding, every one determined.
TEST_F(IdentFitTest, NoiseFreeMotionGivesTheParametersToRounding) {
  KaIdentMotion m;
  m.rate = 100;
  for (int k = 0; k < 2000; k++) {
    double q[6], dq[6], ddq[6], tau[6];
    excitation_->evaluate(k / 100.0, q, dq, ddq);
    torques(q, dq, ddq, tau);
    for (int i = 0; i < 6; i++) {
      m.q.push_back(q[i]), m.dq.push_back(dq[i]), m.ddq.push_back(ddq[i]), m.tau.push_back(tau[i]);
      m.use.push_back(dq[i] != 0.0);
    }
  }
  m.last = m.count() - 1;
  KaIdentFit fit;
  ASSERT_EQ(fit.fit(*model_, m), 1);
  ASSERT_EQ(fit.count(), model_->baseCount());
  EXPECT_EQ(fit.rank(), model_->baseCount());
  for (int b = 0; b < fit.count(); b++) {
    EXPECT_TRUE(fit.determined(b)) << model_->baseExpression(b);
    EXPECT_NEAR(fit.value(b), beta[b], 1e-7 * (1 + fabs(beta[b]))) << model_->baseExpression(b);
  }
}

// A parameter the motion cannot see is reported as undetermined, and the
// others are still found: with joint 6 held still, its rotor, its friction
// and its link's axial terms are out of reach.
TEST_F(IdentFitTest, WhatTheMotionCannotSeeIsNotDetermined) {
  KaIdentMotion m;
  m.rate = 100;
  m.last = 1999;
  for (int k = 0; k < 2000; k++) {
    double q[6], dq[6], ddq[6], tau[6];
    excitation_->evaluate(k / 100.0, q, dq, ddq);
    q[5] = 0.3, dq[5] = 0.0, ddq[5] = 0.0;
    torques(q, dq, ddq, tau);
    for (int i = 0; i < 6; i++) {
      m.q.push_back(q[i]), m.dq.push_back(dq[i]), m.ddq.push_back(ddq[i]), m.tau.push_back(tau[i]);
      m.use.push_back(i == 5 || dq[i] != 0.0);
    }
  }
  KaIdentFit fit;
  ASSERT_EQ(fit.fit(*model_, m), 1);
  EXPECT_LT(fit.rank(), model_->baseCount());
  for (int b = 0; b < fit.count(); b++) {
    const int lead = model_->baseLead(b);
    if (lead == 14 * 5 + KaIdentModel::FV || lead == 14 * 5 + KaIdentModel::FCP ||
        lead == 14 * 5 + KaIdentModel::FCM) {
      EXPECT_FALSE(fit.determined(b)) << model_->baseExpression(b);
      EXPECT_TRUE(isinf(fit.sigma(b)));
    }
    if (lead == KaIdentModel::FV || lead == KaIdentModel::FCP) {
      EXPECT_TRUE(fit.determined(b));
      EXPECT_NEAR(fit.value(b), beta[b], 1e-6 * (1 + fabs(beta[b])));
    }
  }
}

// Positions read through the arm's encoders: the friction comes out within
// 10 %, and the model predicts a second trajectory's torques within 5 % on
// joints 1-3 and 10 % on joints 4-6.
TEST_F(IdentFitTest, EncoderQuantisationKeepsTheFitWithinBounds) {
  KaIdentOptions options;
  KaIdentMotion m, v;
  ASSERT_EQ(KaIdentFit::prepare(record(*excitation_, 40.0, true), options, m), 1);
  ASSERT_EQ(KaIdentFit::prepare(record(*validation_, 20.0, true), options, v), 1);
  KaIdentFit fit;
  ASSERT_EQ(fit.fit(*model_, m), 1);
  for (int b = 0; b < fit.count(); b++) {
    const int lead = model_->baseLead(b);
    const int k = lead % 14;
    if (k == KaIdentModel::FV || k == KaIdentModel::FCP || k == KaIdentModel::FCM) {
      EXPECT_TRUE(fit.determined(b));
      EXPECT_NEAR(fit.value(b), beta[b], 0.1 * beta[b]) << KaIdentModel::parameterName(lead);
      EXPECT_LT(fit.sigma(b), 0.05 * beta[b]) << KaIdentModel::parameterName(lead);
    }
  }
  std::vector<double> predicted(v.tau.size());
  for (int s = 0; s < v.count(); s++)
    fit.predict(*model_, &v.q[s * 6], &v.dq[s * 6], &v.ddq[s * 6], &predicted[s * 6]);
  double error[6];
  KaIdentFit::relativeError(v, predicted, error);
  for (int i = 0; i < 6; i++) EXPECT_LT(error[i], i < 3 ? 0.05 : 0.10) << "joint " << i + 1;
}

// The parameter file of an identified arm: links whose base parameters are
// the fitted ones, the friction of each direction, written and read back.
TEST_F(IdentFitTest, ParameterFileHoldsTheIdentifiedArm) {
  KaIdentMotion m;
  m.rate = 100;
  for (int k = 0; k < 2000; k++) {
    double q[6], dq[6], ddq[6], tau[6];
    excitation_->evaluate(k / 100.0, q, dq, ddq);
    torques(q, dq, ddq, tau);
    for (int i = 0; i < 6; i++) {
      m.q.push_back(q[i]), m.dq.push_back(dq[i]), m.ddq.push_back(ddq[i]), m.tau.push_back(tau[i]);
      m.use.push_back(dq[i] != 0.0);
    }
  }
  m.last = m.count() - 1;
  KaIdentFit fit;
  ASSERT_EQ(fit.fit(*model_, m), 1);
  // From the published arm, which differs from this one.
  KaRobot published(6, KA_PUMA_PARAM_FILE, 1, 0);
  KaIdentParamFile file(published);
  EXPECT_TRUE(isfinite(file.solve(*model_, fit)));
  double full[KaIdentModel::kFull];
  file.fullParameters(full);
  std::vector<double> b(model_->baseCount());
  model_->baseOf(full, b.data());
  for (int k = 0; k < model_->baseCount(); k++)
    EXPECT_NEAR(b[k], beta[k], 1e-5 * (1 + fabs(beta[k]))) << model_->baseExpression(k);

  char name[] = "/tmp/ka_ident_file_XXXXXX";
  close(mkstemp(name));
  ASSERT_EQ(file.write(name, "identified\nfor a test"), 1);
  KaRobot back(6, name, 1, 0);
  unlink(name);
  ASSERT_EQ(back.flag(), 1);
  for (int i = 0; i < 6; i++) {
    const KaIdentParamFile::Link& l = file.link(i);
    const KaRobotDynamicsParamDH& r = back.link(i);
    EXPECT_NEAR(r.mass, l.mass, 1e-6 * (1 + l.mass));
    EXPECT_NEAR(r.Imotor, l.rotor, 1e-6 * (1 + l.rotor));
    EXPECT_NEAR(r.viscousFriction, p[14 * i + KaIdentModel::FV], 1e-5);
    EXPECT_NEAR(r.coulombPlus, p[14 * i + KaIdentModel::FCP], 1e-5);
    EXPECT_NEAR(r.coulombMinus, p[14 * i + KaIdentModel::FCM], 1e-5);
    EXPECT_EQ(r.staticPlus, r.coulombPlus);
    EXPECT_EQ(r.staticMinus, r.coulombMinus);
  }
  // The model that reads it has the identified arm's base parameters, to
  // the single precision of its numbers.
  double loaded[KaIdentModel::kFull];
  KaIdentModel::parametersOf(back, loaded);
  model_->baseOf(loaded, b.data());
  for (int k = 0; k < model_->baseCount(); k++)
    EXPECT_NEAR(b[k], beta[k], 1e-5 * (1 + fabs(beta[k]))) << model_->baseExpression(k);
}

// A file the one reader of parameter files would refuse is never written:
// friction no board can command, inertias no body has. Whatever stood under
// the name stays.
TEST(IdentParamFile, NeverWritesAFileItsReaderRefuses) {
  KaRobot published(6, KA_PUMA_PARAM_FILE, 1, 0);
  ASSERT_EQ(published.flag(), 1);
  char name[] = "/tmp/ka_ident_refused_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "before\n", 7), 7);
  close(fd);
  struct Case {
    int link;
    double coulombPlus, inertia0;
    const char* said;
  } const cases[] = {
      {1, 1e30, 0.13, "link 2 dynamicCoulomb: 5e+29 N m, above 223 N m"},
      {2, 1.0, 1.0, "link 3: inertias 1 0.0125 0.066 kg m^2 (Ixx Iyy Izz) break the triangle"}};
  for (const Case& c : cases) {
    KaIdentParamFile file(published);
    file.link(c.link).coulombPlus = c.coulombPlus;
    file.link(c.link).inertia[0] = c.inertia0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.write(name, "refused"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(name) + ": the parameter file was not written: its reader refuses it"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    FILE* f = fopen(name, "r");
    ASSERT_NE(f, nullptr);
    char buf[16] = {0};
    EXPECT_NE(fgets(buf, sizeof buf, f), nullptr);
    fclose(f);
    EXPECT_STREQ(buf, "before\n");
  }
  unlink(name);
}
