#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <string>

#include "ParamFile.h"
#include "robot/KaRobot.h"
#include "robot/eom560.h"

namespace {

const char* kGlobal = "global 1 0 2  0 0 0  1 0 0 0  0 0 0  0  0 0 0  0 0\n";

// One revolute joint about the vertical: a rotor that gravity does not turn.
// Link inertia 0.5 plus motor inertia 0.5 about the axis.
std::string rotor(const char* friction) {
  return std::string(kGlobal) + "link 1 0  0 0 0 0  1  0 0 0  0.5 0.5 0.5  0.5  " + friction +
         "  -3 3  0 0 0\n";
}

class RandomConfigurations : public ::testing::Test {
protected:
  std::mt19937 gen{1986};
  std::uniform_real_distribution<float> angle{-(float)M_PI, (float)M_PI};
  std::uniform_real_distribution<float> rate{-2.0f, 2.0f};
  void randomize(float* v, std::uniform_real_distribution<float>& d) {
    for (int i = 0; i < 6; i++) v[i] = d(gen);
  }
};

}  // namespace

struct BadFileCase {
  const char* name;
  std::string text;
  const char* message;  // expected in the error output, after "file:"
};

class RobotParameterFileErrors : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(RobotParameterFileErrors, NameFileAndLineAndLeaveAnUnusableModel) {
  const BadFileCase& c = GetParam();
  ParamFile file(c.text);
  testing::internal::CaptureStderr();
  KaRobot robot(1, file.path(), 1, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(robot.flag(), 0);
  EXPECT_NE(err.find(std::string(file.path()) + ":" + c.message), std::string::npos) << err;

  // Unusable but harmless: the arrays exist and the dynamics produce zeros.
  robot.jointForce()[0] = 5.0f;
  robot.jointState()->dq()[0] = 1.0f;
  EXPECT_EQ(robot.fwdDynamics(), 0);
  EXPECT_EQ(robot.jointState()->ddq()[0], 0.0f);
  robot.jointAcceleration()[0] = 1.0f;
  EXPECT_EQ(robot.invDynamics(), 0);
  EXPECT_EQ(robot.jointForce()[0], 0.0f);
  float m[6];
  EXPECT_EQ(robot.inertiaMatrix(m), 0);
  EXPECT_EQ(robot.gravity(m), 0);
  EXPECT_EQ(robot.jacobian(m), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RobotParameterFileErrors,
    ::testing::Values(
        BadFileCase{"NotANumber", std::string(kGlobal) + "# a rotor\nlink 1 0 0 0 0 0 1 0 0 0 0.5 0.5 zero\n",
                    "3: link 1 Izz: 'zero' is not a number"},
        BadFileCase{"UnknownRecord", std::string(kGlobal) + "\njoint 1\n", "3: unknown record 'joint'"},
        BadFileCase{"EndsInsideRecord", std::string(kGlobal) + "link 1 0  0 0 0 0  1\n",
                    "2: link 1 cx: the file ends inside a record"},
        BadFileCase{"TooFewLinks", std::string(kGlobal), "1: only 0 link records for 1 joints"},
        BadFileCase{"TooManyLinks", rotor("0 0 0") + rotor("0 0 0").substr(strlen(kGlobal)),
                    "3: more link records"},
        BadFileCase{"NoGlobal", rotor("0 0 0").substr(strlen(kGlobal)), "1: no global record"},
        BadFileCase{"TwoGlobals", std::string(kGlobal) + rotor("0 0 0"), "2: a second global record"},
        BadFileCase{"WrongLinkNumber",
                    std::string(kGlobal) + "link 2 0  0 0 0 0  1  0 0 0  1 1 1  0  0 0 0  -3 3  0 0 0\n",
                    "2: link 1 id: link records must be numbered"},
        BadFileCase{"NegativeMass",
                    std::string(kGlobal) + "link 1 0  0 0 0 0  -1  0 0 0  1 1 1  0  0 0 0  -3 3  0 0 0\n",
                    "2: link 1 mass: mass and inertias must not be negative"},
        BadFileCase{"NegativeFriction", rotor("-0.1 0 0"),
                    "2: link 1 viscous: friction must not be negative"},
        BadFileCase{"BadJointType",
                    std::string(kGlobal) + "link 1 7  0 0 0 0  1  0 0 0  1 1 1  0  0 0 0  -3 3  0 0 0\n",
                    "2: link 1 type: joint type"},
        BadFileCase{
            "BadUpAxis",
            "global 1 0 3  0 0 0  1 0 0 0  0 0 0  0  0 0 0  0 0\n" + rotor("0 0 0").substr(strlen(kGlobal)),
            "1: global axis: up axis"},
        BadFileCase{"FractionalId", "global 1.5 0 2  0 0 0  1 0 0 0  0 0 0  0  0 0 0  0 0\n",
                    "1: global id: expected a whole number"},
        BadFileCase{"InfiniteNumber", std::string(kGlobal) + "link 1 0  0 0 0 0  inf\n",
                    "2: link 1 mass: 'inf' is not a number"},
        BadFileCase{"LineLongerThanAnyBuffer",
                    std::string(kGlobal) + "# " + std::string(5000, 'x') + "\njoint\n",
                    "3: unknown record 'joint'"},
        BadFileCase{"NoFinalNewline", std::string(kGlobal) + "joint", "2: unknown record 'joint'"},
        BadFileCase{"FloatOverflow", rotor("0 0 1e39"), "2: link 1 staticCoulomb: '1e39' is out of range"},
        BadFileCase{"TwoOfFourDirectionalValues", rotor("0 0 0") + "  0.3 0.4\n",
                    "3: link 1 staticPlus: the file ends inside a record"},
        BadFileCase{
            "DirectionalValuesCutByTheNextRecord",
            rotor("0 0 0") + "  0.3 0.4 0.5\nlink 2 0  0 0 0 0  1  0 0 0  1 1 1  0  0 0 0  -3 3  0 0 0\n",
            "4: link 1 staticMinus: 'link' is not a number"},
        BadFileCase{"NegativeDirectionalFriction", rotor("0 0 0") + "  0.3 -0.4 0.5 0.5\n",
                    "3: link 1 coulombMinus: friction must not be negative"},
        BadFileCase{"GarbageAfterTheDirectionalValues", rotor("0 0 0") + "  0.3 0.4 0.5 0.5 0.6\n",
                    "3: unknown record '0.6'"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST(RobotParameterFile, MissingFileIsReportedByName) {
  testing::internal::CaptureStderr();
  KaRobot robot(6, "/nonexistent/puma.param", 1, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(robot.flag(), 0);
  EXPECT_NE(err.find("/nonexistent/puma.param: can't open"), std::string::npos) << err;
  ASSERT_NE(robot.jointState(), nullptr);
  EXPECT_EQ(robot.jointState()->noj(), 6);
}

TEST(RobotParameterFile, ShippedPumaFileBuildsASixJointModel) {
  KaRobot robot(6, pumaParamFile(), 1, 7);
  ASSERT_EQ(robot.flag(), 1);
  EXPECT_EQ(robot.noj(), 6);
  EXPECT_EQ(robot.id(), 7);
  EXPECT_FLOAT_EQ(robot.link(2).mass, 6.04f);
  EXPECT_FLOAT_EQ(robot.link(5).Imotor, 0.193f);
}

// The published gravity torques of the standard-DH description of the arm
// at one configuration. (Link 3's published inertias, 0.066 0.086 0.0125,
// break the triangle inequalities, which the reader refuses; gravity does
// not depend on them, and Iyy is 0.0785 here.)
TEST(RobotStandardDH, GravityMatchesThePublishedValue) {
  ParamFile file(
      "global 1 1 2  0 0 0  1 0 0 0  0 0 0  0  0 0 0  0 0\n"
      "link 1 0   1.5707963  0      0       0  0     0 0 0                 0 0.35 0             0 0 0 0 -3 3 "
      "0 0 0\n"
      "link 2 0   0          0.4318 0       0  17.4  -0.3638 0.006 0.2275  0.13 0.524 0.539     0 0 0 0 -3 3 "
      "0 0 0\n"
      "link 3 0  -1.5707963  0.0203 0.15005 0  4.8   -0.0203 -0.0141 0.070 0.066 0.0785 0.0125  0 0 0 0 -3 3 "
      "0 0 0\n"
      "link 4 0   1.5707963  0      0.4318  0  0.82  0 0.019 0             1.8e-3 1.3e-3 1.8e-3 0 0 0 0 -3 3 "
      "0 0 0\n"
      "link 5 0  -1.5707963  0      0       0  0.34  0 0 0                 0.3e-3 0.4e-3 0.3e-3 0 0 0 0 -3 3 "
      "0 0 0\n"
      "link 6 0   0          0      0       0  0.09  0 0 0.032             0.15e-3 0.15e-3 0.04e-3 0 0 0 0 "
      "-3 3 0 0 0\n");
  KaRobot robot(6, file.path(), 0, 0);
  ASSERT_EQ(robot.flag(), 1);
  const float q[6] = {0, (float)M_PI / 4, (float)M_PI, 0, (float)M_PI / 4, 0};
  for (int i = 0; i < 6; i++) robot.jointState()->q()[i] = q[i];
  float G[6];
  ASSERT_EQ(robot.gravity(G), 1);
  const float expected[6] = {0, 31.6399f, 6.0351f, 0, 0.0283f, 0};
  for (int i = 0; i < 6; i++) EXPECT_NEAR(G[i], expected[i], 1e-3) << i;

  // The inverse dynamics at rest with no acceleration is the same gravity.
  robot.invDynamics();
  for (int i = 0; i < 6; i++) EXPECT_NEAR(robot.jointForce()[i], expected[i], 1e-3) << i;
}

// The model reads the same joint angles as eom560: the last link's frame is
// eom560's wrist frame and the two Jacobians are the same matrix.
TEST_F(RandomConfigurations, PumaModelUsesTheJointAnglesOfTheClosedFormModel) {
  KaRobot robot(6, pumaParamFile(), 1, 0);
  ASSERT_EQ(robot.flag(), 1);
  for (int n = 0; n < 200; n++) {
    float q[6];
    randomize(q, angle);
    for (int i = 0; i < 6; i++) robot.jointState()->q()[i] = q[i];
    robot.updateTransform();
    KaVector6 qv(q[0], q[1], q[2], q[3], q[4], q[5]);
    KaMatrix3 R;
    KaVector3 P;
    KaMatrix6 Je;
    eomInit(qv);
    eomGetWristFrame(R, P);
    eomGetJacobian(Je);

    const KaTransform& ee = robot.eeTransform();
    const KaMatrix3 Rk = ee.rotation().matrix();
    for (int i = 0; i < 3; i++) {
      ASSERT_NEAR(ee.translation()[i], P[i], 1e-5) << "sample " << n;
      for (int j = 0; j < 3; j++) ASSERT_NEAR(Rk.elementAt(i, j), R.elementAt(i, j), 1e-5) << "sample " << n;
    }
    // Links 4 to 6 have their origin at the wrist centre.
    for (int i = 0; i < 3; i++) ASSERT_NEAR(robot.linkTransform(3).translation()[i], P[i], 1e-5);

    float J[36];
    ASSERT_EQ(robot.jacobian(J), 1);
    for (int r = 0; r < 6; r++)
      for (int c = 0; c < 6; c++) ASSERT_NEAR(J[r * 6 + c], Je.elementAt(r, c), 1e-5) << r << "," << c;
  }
}

// How closely the generic model and the closed-form one agree. The gravity
// terms of the file reproduce eom560's exactly (up to single precision). The
// inertia differs by what eom560 leaves out: the heavier forearm's share,
// eom560's rounded coefficients and the small terms it drops.
TEST_F(RandomConfigurations, PumaModelAgreesWithTheClosedFormInertiaAndGravity) {
  KaRobot robot(6, pumaParamFile(), 1, 0);
  ASSERT_EQ(robot.flag(), 1);
  double worstG = 0, worstM = 0, worstMrel = 0;  // relative: to sqrt(M(i,i)*M(j,j))
  double worstElem[6][6] = {};
  for (int n = 0; n < 2000; n++) {
    float q[6];
    randomize(q, angle);
    for (int i = 0; i < 6; i++) robot.jointState()->q()[i] = q[i];
    KaVector6 qv(q[0], q[1], q[2], q[3], q[4], q[5]);
    KaMatrix6 Me;
    KaVector6 Ge;
    eomInit(qv);
    eomGetJSIM(Me);
    eomGetGravity(Ge);
    float M[36], G[6];
    ASSERT_EQ(robot.inertiaMatrix(M), 1);
    ASSERT_EQ(robot.gravity(G), 1);
    for (int i = 0; i < 6; i++) worstG = fmax(worstG, fabs(G[i] - Ge.elementAt(i)));
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) {
        const double d = fabs(M[i * 6 + j] - Me.elementAt(i, j));
        worstM = fmax(worstM, d);
        worstElem[i][j] = fmax(worstElem[i][j], d);
        worstMrel = fmax(worstMrel, d / sqrt(Me.elementAt(i, i) * Me.elementAt(j, j)));
      }
  }
  printf("gravity: largest difference %.3g N*m\n", worstG);
  printf("inertia: largest difference %.3g kg*m^2, %.3g relative to sqrt(M(i,i)*M(j,j))\n", worstM,
         worstMrel);
  printf("inertia: largest difference per element\n");
  for (int i = 0; i < 6; i++) {
    for (int j = 0; j < 6; j++) printf(" %8.4f", worstElem[i][j]);
    printf("\n");
  }
  // Measured over these 2000 configurations: gravity 4e-6 N*m; inertia
  // 1.17, 0.77, 0.08 on the diagonal of the arm block, 0.17, 0.09, 0.31 off
  // it, 4e-4 anywhere in the wrist rows. (M11: the heavier forearm's share
  // and link 1's own axial inertia, which the file counts beside the whole
  // rotor inertia.)
  EXPECT_LT(worstG, 1e-4);
  const double bound[3][3] = {{1.3, 0.25, 0.12}, {0.25, 0.95, 0.4}, {0.12, 0.4, 0.12}};
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++)
      EXPECT_LT(worstElem[i][j], i < 3 && j < 3 ? bound[i][j] : 1e-3) << "M(" << i << "," << j << ")";
}

// Torques from the inverse dynamics, fed to the forward dynamics, give back
// the desired accelerations; the forward dynamics touches nothing else.
TEST_F(RandomConfigurations, ForwardDynamicsUndoesInverseDynamics) {
  for (int type = 0; type <= 1; type++) {
    KaRobot robot(6, pumaParamFile(), type, 0);
    ASSERT_EQ(robot.flag(), 1);
    KaJointState* s = robot.jointState();
    for (int n = 0; n < 200; n++) {
      float desired[6];
      randomize(s->q(), angle);
      randomize(desired, rate);
      if (n % 4 == 0) {
        for (int i = 0; i < 6; i++) s->dq()[i] = 0.0f;  // from rest
      } else {
        randomize(s->dq(), rate);
      }
      for (int i = 0; i < 6; i++) robot.jointAcceleration()[i] = desired[i];
      ASSERT_EQ(robot.invDynamics(), 1);
      const KaJointState before(*s);
      float tau[6];
      for (int i = 0; i < 6; i++) tau[i] = robot.jointForce()[i];
      ASSERT_EQ(robot.fwdDynamics(), 1);
      for (int i = 0; i < 6; i++) {
        ASSERT_NEAR(s->ddq()[i], desired[i], 2e-3 * (1 + fabs(desired[i])))
            << "joint " << i << " sample " << n;
        ASSERT_EQ(s->q()[i], before.q()[i]);
        ASSERT_EQ(s->dq()[i], before.dq()[i]);
        ASSERT_EQ(robot.jointForce()[i], tau[i]);
      }
    }
  }
}

// A joint state that is not a number cannot be factorised: the forward
// dynamics says so and leaves the accelerations at 0 rather than filling
// them with NaN; the model works again once the state is a number.
TEST(RobotModel, ForwardDynamicsOfAStateThatIsNotANumberFailsWithZeroAccelerations) {
  for (int type = 0; type <= 1; type++) {
    KaRobot robot(6, pumaParamFile(), type, 0);
    ASSERT_EQ(robot.flag(), 1);
    KaJointState* s = robot.jointState();
    s->q()[1] = NAN;
    for (int i = 0; i < 6; i++) s->ddq()[i] = 7.0f;
    EXPECT_EQ(robot.fwdDynamics(), 0) << "type " << type;
    for (int i = 0; i < 6; i++) EXPECT_EQ(s->ddq()[i], 0.0f) << "type " << type << " joint " << i;
    s->q()[1] = 0.5f;
    EXPECT_EQ(robot.fwdDynamics(), 1) << "type " << type;
  }
}

struct FrictionCase {
  const char* name;
  int dynamicsType;
  float dq, tau, ddq;
};

class RotorFriction : public ::testing::TestWithParam<FrictionCase> {};

// The rotor's inertia is 1 (0.5 link + 0.5 motor); viscous 0.2, Coulomb 0.3,
// breakaway 0.5.
TEST_P(RotorFriction, AcceleratesAsTheFrictionModelSays) {
  const FrictionCase& c = GetParam();
  ParamFile file(rotor("0.2 0.3 0.5"));
  KaRobot robot(1, file.path(), c.dynamicsType, 0);
  ASSERT_EQ(robot.flag(), 1);
  robot.jointState()->dq()[0] = c.dq;
  robot.jointForce()[0] = c.tau;
  robot.fwdDynamics();
  EXPECT_NEAR(robot.jointState()->ddq()[0], c.ddq, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RotorFriction,
    ::testing::Values(FrictionCase{"MovingForwardCoasts", 1, 2.0f, 0.0f, -(0.2f * 2 + 0.3f)},
                      FrictionCase{"MovingBackwardPushed", 1, -2.0f, 1.0f, 1.0f + 0.4f + 0.3f},
                      FrictionCase{"RestHeldBelowBreakaway", 1, 0.0f, 0.45f, 0.0f},
                      FrictionCase{"RestHeldBelowBreakawayBackward", 1, 0.0f, -0.45f, 0.0f},
                      FrictionCase{"RestBreaksAway", 1, 0.0f, 0.6f, 0.6f - 0.3f},
                      FrictionCase{"RestBreaksAwayBackward", 1, 0.0f, -0.6f, -0.6f + 0.3f},
                      FrictionCase{"RigidBodyOnlyIgnoresFriction", 0, 2.0f, 1.0f, 1.0f}),
    [](const ::testing::TestParamInfo<FrictionCase>& info) { return std::string(info.param.name); });

// Per direction: sliding 0.3 forward and 0.1 backward, breakaway 0.5 and 0.2.
class RotorFrictionPerDirection : public ::testing::TestWithParam<FrictionCase> {};

TEST_P(RotorFrictionPerDirection, EachDirectionHasItsOwnSlidingAndBreakaway) {
  const FrictionCase& c = GetParam();
  ParamFile file(rotor("0.2 9 9") + "  0.3 0.1 0.5 0.2\n");
  KaRobot robot(1, file.path(), c.dynamicsType, 0);
  ASSERT_EQ(robot.flag(), 1);
  robot.jointState()->dq()[0] = c.dq;
  robot.jointForce()[0] = c.tau;
  robot.fwdDynamics();
  EXPECT_NEAR(robot.jointState()->ddq()[0], c.ddq, 1e-6);
  // Inverse dynamics charges what the forward dynamics does.
  if (c.ddq != 0.0f) {
    robot.jointAcceleration()[0] = c.ddq;
    robot.invDynamics();
    EXPECT_NEAR(robot.jointForce()[0], c.tau, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RotorFrictionPerDirection,
    ::testing::Values(FrictionCase{"MovingForward", 1, 2.0f, 1.0f, 1.0f - 0.4f - 0.3f},
                      FrictionCase{"MovingBackward", 1, -2.0f, -1.0f, -1.0f + 0.4f + 0.1f},
                      FrictionCase{"RestHeldForward", 1, 0.0f, 0.45f, 0.0f},
                      FrictionCase{"RestBreaksAwayBackwardAboveItsOwnBreakaway", 1, 0.0f, -0.25f,
                                   -0.25f + 0.1f},
                      FrictionCase{"RestBreaksAwayForward", 1, 0.0f, 0.6f, 0.6f - 0.3f}),
    [](const ::testing::TestParamInfo<FrictionCase>& info) { return std::string(info.param.name); });

// A base quaternion whose squares overflow a float still gives a rotation.
TEST(RobotParameterFile, ALargeBaseQuaternionIsNormalised) {
  ParamFile file("global 1 0 2  0 0 0  1e30 0 0 1e30  0 0 0  0  0 0 0  0 0\n" +
                 rotor("0 0 0").substr(strlen(kGlobal)));
  KaRobot robot(1, file.path(), 0, 0);
  ASSERT_EQ(robot.flag(), 1);
  EXPECT_NEAR(robot.global().homeT.rotation().w(), 0.70710678f, 1e-6);
  EXPECT_NEAR(robot.global().homeT.rotation().v()[2], 0.70710678f, 1e-6);
}

TEST(RobotParameterFile, DirectionalFrictionIsFilledFromTheRecordOrFromItsOneValuePerJoint) {
  ParamFile both(rotor("0.2 0.3 0.5"));
  ParamFile directional(rotor("0.2 0.3 0.5") + "  0.25 0.35 0.45 0.55\n");
  KaRobot a(1, both.path(), 1, 0), b(1, directional.path(), 1, 0);
  ASSERT_EQ(a.flag(), 1);
  ASSERT_EQ(b.flag(), 1);
  EXPECT_EQ(a.link(0).coulombPlus, 0.3f);
  EXPECT_EQ(a.link(0).coulombMinus, 0.3f);
  EXPECT_EQ(a.link(0).staticPlus, 0.5f);
  EXPECT_EQ(a.link(0).staticMinus, 0.5f);
  EXPECT_EQ(b.link(0).coulombPlus, 0.25f);
  EXPECT_EQ(b.link(0).coulombMinus, 0.35f);
  EXPECT_EQ(b.link(0).staticPlus, 0.45f);
  EXPECT_EQ(b.link(0).staticMinus, 0.55f);
  EXPECT_EQ(b.link(0).dynamicCoulombFriction, 0.3f);
}

TEST(RotorFriction, InverseDynamicsPaysTheFrictionTheForwardDynamicsCharges) {
  ParamFile file(rotor("0.2 0.3 0.3"));
  KaRobot robot(1, file.path(), 1, 0);
  ASSERT_EQ(robot.flag(), 1);
  const float cases[][3] = {{0.0f, 0.7f, 1.0f},
                            {0.0f, -0.7f, -1.0f},
                            {2.0f, 0.5f, 0.5f + 0.4f + 0.3f},
                            {-1.0f, 0.0f, -0.2f - 0.3f}};
  for (const auto& c : cases) {
    robot.jointState()->dq()[0] = c[0];
    robot.jointAcceleration()[0] = c[1];
    robot.invDynamics();
    EXPECT_NEAR(robot.jointForce()[0], c[2], 1e-6) << "dq " << c[0] << " ddq " << c[1];
    robot.fwdDynamics();
    EXPECT_NEAR(robot.jointState()->ddq()[0], c[1], 1e-6) << "dq " << c[0] << " ddq " << c[1];
  }
}

// theta (d for a prismatic joint) is added to the joint variable: a chain
// whose records carry them sits where the same chain without them sits at
// the joint values plus them, for the end frame and for gravity.
TEST(RobotParameterFile, ThetaAndAPrismaticJointsDAreAddedToTheJointVariable) {
  // Two revolute joints and a prismatic one; the offsets in {theta1, theta2,
  // d3}, the link values of each convention.
  auto chain = [](int convention, float t1, float t2, float d3) {
    char text[1024];
    snprintf(text, sizeof text,
             "global 1 %d 2  0 0 0  1 0 0 0  0 0 0  0  0 0 0  0 0\n"
             "link 1 0  0.4 0.1 0.2 %g  2  0.1 0 0  0.1 0.1 0.1  0\n  0 0 0  -3 3  0 0 0\n"
             "link 2 0 -1.1 0.3 0 %g  3  0.2 0.05 0  0.1 0.1 0.1  0\n  0 0 0  -3 3  0 0 0\n"
             "link 3 1  0.8 0.2 %g 0.5  1  0 0 0.1  0.1 0.1 0.1  0\n  0 0 0  -3 3  0 0 0\n",
             convention, t1, t2, d3);
    return std::string(text);
  };
  for (int convention = 0; convention <= 1; convention++) {
    ParamFile offset(chain(convention, 0.3f, -0.7f, 0.25f)), plain(chain(convention, 0, 0, 0));
    KaRobot a(3, offset.path(), 0, 0), b(3, plain.path(), 0, 0);
    ASSERT_EQ(a.flag(), 1);
    ASSERT_EQ(b.flag(), 1);
    const float q[3] = {0.2f, 0.5f, 0.1f}, add[3] = {0.3f, -0.7f, 0.25f};
    for (int i = 0; i < 3; i++) {
      a.jointState()->q()[i] = q[i];
      b.jointState()->q()[i] = q[i] + add[i];
    }
    a.updateTransform();
    b.updateTransform();
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(a.eeTransform().translation()[k], b.eeTransform().translation()[k], 1e-5)
          << "convention " << convention << ", element " << k;
    float ga[3], gb[3];
    ASSERT_EQ(a.gravity(ga), 1);
    ASSERT_EQ(b.gravity(gb), 1);
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(ga[i], gb[i], 1e-4) << "convention " << convention << ", joint " << i + 1;
  }
}
