// How exactly the simulated arm moves: a free swing against the same arm
// stepped twenty times finer, and the energy of a frictionless arm over a
// second of swinging, at 1000 and 4000 steps per second.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "sim/KaSimArmDynamics.h"
#include "sim/KaSimPuma560.h"

namespace {

const float kStart[6] = {0.3f, -0.9f, 1.2f, 0.4f, 0.8f, -0.3f};
const double kSeconds = 0.5;

// Every joint free to swing through the whole test.
void widen(KaSimPuma560& arm) {
  for (int i = 0; i < 6; i++) arm.setLimits(i, -100.0, 100.0);
}

void swing(KaSimPuma560& arm, double tick, double seconds) {
  const int steps = (int)(seconds / tick + 0.5);
  for (int k = 0; k < steps; k++) arm.step(0, tick);
}

class Rates : public ::testing::TestWithParam<double> {};

// The model arm (rigid body and viscous friction) swinging without torque.
TEST_P(Rates, AFreeSwingFollowsTheSameArmSteppedTwentyTimesFiner) {
  const double tick = GetParam();
  KaSimPuma560 arm, reference;
  ASSERT_EQ(arm.flag(), 1);
  widen(arm);
  widen(reference);
  arm.setPose(kStart);
  reference.setPose(kStart);
  swing(arm, tick, kSeconds);
  swing(reference, tick / 20, kSeconds);
  double worst = 0.0;
  for (int i = 0; i < 6; i++) worst = fmax(worst, fabs(arm.q(i) - reference.q(i)));
  // The swing covers about a radian on the shoulder.
  EXPECT_GT(fabs(arm.q(1) - kStart[1]), 0.3);
  EXPECT_LT(worst, 1e-7) << "worst joint error " << worst << " rad";
}

// Without friction, kinetic plus potential energy stays what it was.
TEST_P(Rates, AFrictionlessArmKeepsItsEnergy) {
  const double tick = GetParam();
  // The measured arm's links and coupled rotors without any friction.
  std::string text;
  {
    FILE* f = fopen(KaSimPuma560::measuredParamFile(), "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    while (fgets(line, sizeof line, f)) {
      std::string l(line);
      if (l.find('#') != std::string::npos) l.resize(l.find('#'));
      double v[12];
      int n = sscanf(l.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                     &v[6], &v[7]);
      if (l.find("link") == std::string::npos && l.find("global") == std::string::npos && n == 8) {
        char out[200];
        snprintf(out, sizeof out, "  0 0 0  %g %g  %g %g %g\n", v[3], v[4], v[5], v[6], v[7]);
        l = out;
      } else if (l.find("link") == std::string::npos && l.find("global") == std::string::npos && n == 4) {
        l = "  0 0 0 0\n";
      }
      text += l + (l.empty() || l.back() != '\n' ? "\n" : "");
    }
    fclose(f);
  }
  char name[] = "/tmp/ka_sim_energy_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
  close(fd);
  KaSimPuma560 arm(name);
  unlink(name);
  ASSERT_EQ(arm.flag(), 1) << text;
  for (int i = 0; i < 6; i++) {
    ASSERT_EQ(arm.dynamics().viscous(i), 0.0);
    ASSERT_EQ(arm.dynamics().breakaway(i), 0.0);
  }
  widen(arm);
  arm.setPose(kStart);
  KaSimArmDynamics energy = arm.dynamics();
  auto total = [&](double* kinetic) {
    double q[6], v[6], M[36], k = 0.0;
    for (int i = 0; i < 6; i++) {
      q[i] = arm.q(i);
      v[i] = arm.dq(i);
    }
    energy.setPosition(q);
    energy.inertia(M);
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) k += 0.5 * v[i] * M[i * 6 + j] * v[j];
    if (kinetic) *kinetic = k;
    return k + energy.potentialEnergy();
  };
  const double e0 = total(nullptr);
  double most = 0.0, largestKinetic = 0.0;
  for (int k = 0; k < (int)(1.0 / tick + 0.5); k++) {
    arm.step(0, tick);
    double kinetic;
    most = fmax(most, fabs(total(&kinetic) - e0));
    largestKinetic = fmax(largestKinetic, kinetic);
  }
  EXPECT_GT(largestKinetic, 5.0);
  EXPECT_LT(most / largestKinetic, 3e-8) << "drift " << most << " J of " << largestKinetic;
}

INSTANTIATE_TEST_SUITE_P(SimArm, Rates, ::testing::Values(1e-3, 0.25e-3),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::string(info.param > 0.5e-3 ? "At1000Hz" : "At4000Hz");
                         });

}  // namespace
