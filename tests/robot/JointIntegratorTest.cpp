#include <gtest/gtest.h>

#include <math.h>

#include "robot/KaJointIntegrator.h"
#include "robot/KaJointState.h"
#include "robot/KaRobot.h"

namespace {

// Models whose accelerations are known in closed form.
class ConstantAcceleration : public KaRobot {
public:
  ConstantAcceleration(int noj, float a) : KaRobot(noj), a_(a) {}
  int fwdDynamics() override {
    calls_++;
    for (int i = 0; i < noj(); i++) jointState()->ddq()[i] = a_;
    return 1;
  }
  int calls_ = 0;

private:
  float a_;
};

class UnitOscillator : public KaRobot {
public:
  explicit UnitOscillator(int noj) : KaRobot(noj) {}
  int fwdDynamics() override {
    for (int i = 0; i < noj(); i++) jointState()->ddq()[i] = -jointState()->q()[i];
    return 1;
  }
};

}  // namespace

TEST(JointState, NewStateIsZeroWithBlocksOneJointCountApart) {
  KaJointState s(6);
  EXPECT_EQ(s.noj(), 6);
  for (int i = 0; i < 18; i++) EXPECT_EQ(s.q()[i], 0.0f);
  EXPECT_EQ(s.dq(), s.q() + 6);
  EXPECT_EQ(s.ddq(), s.q() + 12);
}

TEST(JointState, CopiesOwnTheirElements) {
  KaJointState a(3);
  for (int i = 0; i < 9; i++) a.q()[i] = (float)i;
  KaJointState b(a);
  KaJointState c(3);
  float* cData = c.q();
  c = a;
  EXPECT_EQ(c.q(), cData);  // assigned in place
  a.q()[4] = 99.0f;
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(b.q()[i], (float)i);
    EXPECT_EQ(c.q()[i], (float)i);
  }
  c = c;
  EXPECT_EQ(c.q()[8], 8.0f);
}

TEST(JointStateDeathTest, AssigningStatesOfDifferentSizesStops) {
  KaJointState six(6), seven(7);
  EXPECT_DEATH(seven = six, "noj_ == state.noj_ && nos_ == state.nos_");
}

TEST(JointIntegrator, IsUsableOnceConstructed) {
  KaJointIntegrator integrator(6);
  EXPECT_EQ(integrator.flag(), 1);
  EXPECT_EQ(integrator.noj(), 6);
}

// One step from q = 0, dq = v under constant a: dq = v + a*dt and
// q = v*dt + a*dt^2/2, exactly, for both methods.
TEST(JointIntegrator, ConstantAccelerationStepIsExactForBothMethods) {
  const float a = 2.5f, v = -1.5f, dt = 0.01f;
  for (int method = 0; method < 2; method++) {
    ConstantAcceleration robot(6, a);
    KaJointIntegrator integrator(6);
    for (int i = 0; i < 6; i++) robot.jointState()->dq()[i] = v;
    if (method == 0)
      integrator.integrateEuler(&robot, dt);
    else
      integrator.integrateRK4(&robot, dt);
    EXPECT_EQ(robot.calls_, method == 0 ? 1 : 4);
    for (int i = 0; i < 6; i++) {
      EXPECT_NEAR(robot.jointState()->dq()[i], v + a * dt, 1e-6) << "method " << method;
      EXPECT_NEAR(robot.jointState()->q()[i], v * dt + a * dt * dt / 2, 1e-7) << "method " << method;
      EXPECT_EQ(robot.jointState()->ddq()[i], a);
    }
  }
}

// From q = 1, dq = 0 one RK4 step of h gives the fourth-order Taylor values
// of cos h and -sin h.
TEST(JointIntegrator, UnitOscillatorStepIsFourthOrder) {
  const float hs[] = {0.5f, 0.1f, 0.01f};
  for (float h : hs) {
    UnitOscillator robot(2);
    KaJointIntegrator integrator(2);
    robot.jointState()->q()[0] = robot.jointState()->q()[1] = 1.0f;
    integrator.integrateRK4(&robot, h);
    const double q = 1 - h * h / 2 + pow(h, 4) / 24, dq = -h + pow(h, 3) / 6;
    for (int i = 0; i < 2; i++) {
      EXPECT_NEAR(robot.jointState()->q()[i], q, 1e-6) << "h " << h;
      EXPECT_NEAR(robot.jointState()->dq()[i], dq, 1e-6) << "h " << h;
    }
  }
}

// Over many steps the oscillator stays on the unit circle: the stages are
// combined in the right order with the right weights.
TEST(JointIntegrator, UnitOscillatorFollowsTheCosineOverAPeriod) {
  UnitOscillator robot(1);
  KaJointIntegrator integrator(1);
  robot.jointState()->q()[0] = 1.0f;
  const int steps = 628;
  for (int n = 0; n < steps; n++) integrator.integrateRK4(&robot, 0.01f);
  EXPECT_NEAR(robot.jointState()->q()[0], cos(steps * 0.01), 1e-4);
  EXPECT_NEAR(robot.jointState()->dq()[0], -sin(steps * 0.01), 1e-4);
}

// An integrator made for another number of joints resizes its scratch
// states and steps every joint of the robot it is given.
TEST(JointIntegrator, BothMethodsAdoptTheRobotsJointCount) {
  for (int method = 0; method < 2; method++) {
    for (int made : {2, 9}) {
      ConstantAcceleration robot(6, 1.0f);
      KaJointIntegrator integrator(made);
      if (method == 0)
        integrator.integrateEuler(&robot, 0.1f);
      else
        integrator.integrateRK4(&robot, 0.1f);
      EXPECT_EQ(integrator.noj(), 6);
      for (int i = 0; i < 6; i++) EXPECT_NEAR(robot.jointState()->dq()[i], 0.1f, 1e-6) << "made " << made;
    }
  }
}
