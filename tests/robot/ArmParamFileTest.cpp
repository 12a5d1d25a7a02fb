// The one reader of parameter files: the measured arm's file with one field
// spoiled at a time, refused with the file, line and field named; the
// shipped files and the values at the edges of what is allowed, accepted as
// written; its inertia matrix against the dynamics model's.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <random>
#include <string>

#include "ParamFile.h"
#include "robot/KaArmParamFile.h"
#include "robot/KaRobot.h"
#include "support/Processes.h"

namespace {

// The line (from 1) on which `what` first stands, 0 when it does not.
int lineOf(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return 0;
  int line = 1;
  for (size_t i = 0; i < at; i++) line += text[i] == '\n';
  return line;
}

// The measured arm's file with `from` (which must stand in it once) made `to`.
struct Edit {
  const char* name;
  const char* from;
  const char* to;
  const char* message;  // after "FILE:LINE: ", LINE being the line of `from`
};

const Edit kRefused[] = {
    // The file a tester fed to the computed-torque program: 1e30 N m of
    // friction commanded on joint 2.
    {"FrictionBeyondFullScale", "13.58  7.655  16.98  9.569", "1e30 7.655 1e30 9.569",
     "link 2 coulombPlus: 1e+30 N m, above 223 N m"},
    {"FrictionJustBeyondFullScale", "13.58  7.655  16.98  9.569", "13.58  7.655  223.01  9.569",
     "link 2 staticPlus: 223.01 N m, above 223 N m"},
    {"BreakawayBelowSliding", "13.58  7.655  16.98  9.569", "13.58  7.655  10  9.569",
     "link 2 staticPlus: breakaway 10 N m below the sliding friction coulombPlus 13.58 N m"},
    {"BreakawayBelowSlidingBackward", "13.58  7.655  16.98  9.569", "13.58  7.655  16.98  7",
     "link 2 staticMinus: breakaway 7 N m below the sliding friction coulombMinus 7.655 N m"},
    {"OneValueBreakawayBelowSliding", "9.497      10.62  13.27", "9.497      10.62  10",
     "link 2 staticCoulomb: breakaway 10 N m below the sliding friction dynamicCoulomb 10.62 N m"},
    {"NegativeFriction", "13.58  7.655  16.98  9.569", "13.58  -7.655  16.98  9.569",
     "link 2 coulombMinus: friction must not be negative"},
    {"ViscousBeyondFullScaleAtOneRadianPerSecond", "9.497      10.62  13.27", "300      10.62  13.27",
     "link 2 viscous: 300 N m s/rad, above 223 N m s/rad"},
    {"Hexadecimal", "17.4   0.068", "0x11   0.068", "link 2 mass: '0x11' is not a number"},
    {"HexadecimalFloat", "17.4   0.068", "0x1.1p4   0.068", "link 2 mass: '0x1.1p4' is not a number"},
    {"HexadecimalId", "link 2 0   -1.5707963", "link 0x2 0   -1.5707963", "link 2 id: '0x2' is not a number"},
    {"NotANumber", "17.4   0.068", "nan   0.068", "link 2 mass: 'nan' is not a number"},
    {"Infinite", "17.4   0.068", "-inf   0.068", "link 2 mass: '-inf' is not a number"},
    {"BeyondAFloat", "17.4   0.068", "1e39   0.068", "link 2 mass: '1e39' is out of range"},
    {"TrailingCharacters", "17.4   0.068", "17.4kg   0.068", "link 2 mass: '17.4kg' is not a number"},
    {"NegativeMass", "17.4   0.068", "-17.4   0.068", "link 2 mass: mass and inertias must not be negative"},
    {"MassAboveItsBound", "17.4   0.068", "1001   0.068", "link 2 mass: mass 1001 kg, above 1000 kg"},
    {"NegativeInertia", "0.13    0.524  0.539", "0.13    -0.524  0.539",
     "link 2 Iyy: mass and inertias must not be negative"},
    {"RotorAboveItsBound", "0.539    4.754", "0.539    1001",
     "link 2 Imotor: an inertia of 1001 kg m^2, above 1000"},
    {"InertiasBreakTheTriangle", "0.13    0.524  0.539", "0.01 0.01 0.539",
     "link 2: inertias 0.01 0.01 0.539 kg m^2 (Ixx Iyy Izz) break the triangle inequalities"},
    {"LengthBeyondItsBound", "0.4318 -0.0934", "1e30 -0.0934", "link 3 a: a length of 1e+30 m, beyond 100 m"},
    {"RangeUpsideDown", "9.497      10.62  13.27  -0.7854 3.9270", "9.497      10.62  13.27  3.9270 -0.7854",
     "link 2 qMax: qMin is above qMax"},
    {"BaseBeyondItsBound", "global  1  0  2         0 0 0 ", "global  1  0  2         0 0 200 ",
     "global z: a length of 200 m, beyond 100 m"},
    {"BaseRotationZero", "0 0 0        1 0 0 0       0 0 0", "0 0 0        0 0 0 0       0 0 0",
     "global qw qx qy qz: the base rotation quaternion is zero"},
    {"LoadBreaksTheTriangle", "0 0 0          0     0 0 0      0 0",
     "0 0 0.1        2     0.1 0.1 0.3    0 0",
     "global: the load's inertias 0.1 0.1 0.3 kg m^2 (ix iy iz) break the triangle inequalities"},
    {"LoadMassAboveItsBound", "0 0 0          0     0 0 0      0 0", "0 0 0.1        2000  0 0 0      0 0",
     "global mass: the load's mass 2000 kg, above 1000 kg"},
    // Link 6 without mass, inertia or rotor: nothing resists joint 6.
    {"InertiaMatrixNotPositiveDefinite", "0.09   0     0      0.032  0.15e-3 0.15e-3 0.04e-3 0.206",
     "0      0     0      0.032  0 0 0 0",
     "link 6 mass, inertias, Imotor: the inertia matrix (rotors included) is not positive definite at q = "
     "0.000 "
     "0.000 0.000 0.000 0.000 0.000"},
};

class ArmParamFileRefuses : public ::testing::TestWithParam<Edit> {};

TEST_P(ArmParamFileRefuses, OneSpoiledFieldNamingTheFileLineAndField) {
  const Edit& e = GetParam();
  std::string text = readFile(KA_PUMA_MEASURED_PARAM_FILE);
  const size_t at = text.find(e.from);
  ASSERT_NE(at, std::string::npos) << e.from;
  ASSERT_EQ(text.find(e.from, at + 1), std::string::npos) << e.from << " stands more than once";
  const int line = lineOf(text, e.from);
  text.replace(at, strlen(e.from), e.to);
  ParamFile file(text);
  KaArmParamFile reader(6);
  EXPECT_EQ(reader.read(file.path()), 0);
  EXPECT_EQ(reader.flag(), 0);
  const std::string expected = std::string(file.path()) + ":" + std::to_string(line) + ": " + e.message;
  EXPECT_EQ(reader.error().find(expected), 0u) << reader.error() << "\nexpected: " << expected;
  // Text handed over in memory (armid's output) gets the same verdict.
  KaArmParamFile fromText(6);
  EXPECT_EQ(fromText.parse(text, "identified.param"), 0);
  EXPECT_EQ(fromText.error().find("identified.param:" + std::to_string(line) + ": " + e.message), 0u)
      << fromText.error();
  // And so does the dynamics model: no model, the message on stderr.
  testing::internal::CaptureStderr();
  KaRobot robot(6, file.path(), 1, 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(robot.flag(), 0);
  EXPECT_NE(said.find("KaRobot: " + expected), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(MeasuredArm, ArmParamFileRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Edit>& info) {
                           return std::string(info.param.name);
                         });

// A file whose every link is weightless and without inertia, rotors
// included: refused at the first link.
TEST(ArmParamFile, AnArmWithoutInertiaIsRefusedAtItsFirstLink) {
  ParamFile file(
      "global 1 0 2  0 0 0  1 0 0 0  0 0 0  0  0 0 0  0 0\n"
      "link 1 0  0 0 0 0  0  0 0 0  0 0 0  0\n  0 0 0  -3 3  0 0 0\n"
      "link 2 0  -1.5707963 0 0.2 0  0  0 0 0  0 0 0  0\n  0 0 0  -3 3  0 0 0\n");
  KaArmParamFile reader(2);
  EXPECT_EQ(reader.read(file.path()), 0);
  EXPECT_NE(
      reader.error().find(std::string(file.path()) + ":2: link 1 mass, inertias, Imotor: the inertia matrix"),
      std::string::npos)
      << reader.error();
}

// What stands at the edge of the allowed is read as written.
TEST(ArmParamFile, ShippedFilesAndValuesAtTheBoundsAreReadAsWritten) {
  for (const char* path : {KA_PUMA_PARAM_FILE, KA_PUMA_MEASURED_PARAM_FILE}) {
    KaArmParamFile reader(6);
    EXPECT_EQ(reader.read(path), 1) << reader.error();
  }
  std::string text = readFile(KA_PUMA_MEASURED_PARAM_FILE);
  const std::string from = "13.58  7.655  16.98  9.569";
  // Friction at full scale, breakaway equal to sliding, a mass and a
  // length at their bounds, a hundredth written as ".01" and "1E-2".
  text.replace(text.find(from), from.size(), "223 .01 223 1E-2");
  const std::string mass = "17.4   0.068";
  text.replace(text.find(mass), mass.size(), "1000   0.068");
  const std::string length = "0.4318 -0.0934";
  text.replace(text.find(length), length.size(), "100 -0.0934");
  ParamFile file(text);
  KaArmParamFile reader(6);
  ASSERT_EQ(reader.read(file.path()), 1) << reader.error();
  EXPECT_EQ(reader.link(1).coulombPlus, 223.0f);
  EXPECT_EQ(reader.link(1).staticPlus, 223.0f);
  EXPECT_EQ(reader.link(1).coulombMinus, 0.01f);
  EXPECT_EQ(reader.link(1).staticMinus, 0.01f);
  EXPECT_EQ(reader.link(1).mass, 1000.0f);
  EXPECT_EQ(reader.link(2).DH[1], 100.0f);
  EXPECT_EQ(reader.link(1).viscousFriction, 9.497f);
  KaRobot robot(reader, 1, 0);
  EXPECT_EQ(robot.flag(), 1);
}

TEST(ArmParamFile, NumbersAreDecimalOnly) {
  for (const char* yes : {"1", "-1.5e-3", ".5", "5.", "+2E+10", "0", "-0"})
    EXPECT_TRUE(KaArmParamFile::decimal(yes)) << yes;
  for (const char* no : {"0x10", "0x1p3", "inf", "-infinity", "nan", "NAN", "1e", "1e+", ".", "", "+",
                         "1.2.3", "1e5x", " 1", "1 ", "1,5", "--1"})
    EXPECT_FALSE(KaArmParamFile::decimal(no)) << no;
}

// The reader's own inertia matrix (the one it holds positive definite)
// against the dynamics model's, computed by the kinematics and dynamics
// library: the shipped files, and a chain in the standard convention with a
// tilted base, offsets, a load off the last link's axis and a prismatic
// joint.
TEST(ArmParamFile, ItsInertiaMatrixIsTheDynamicsModels) {
  const std::string general =
      "global 1 1 2  0.1 -0.2 0.3  0.9 0.1 -0.2 0.3  0.02 -0.01 0.05  1.5  0.004 0.006 0.008  0 0\n"
      "link 1 0  1.2  0.05  0.6   0.1  3.0  0.01 0.02 -0.05  0.05 0.06 0.04  0.3\n  1 0 0  -3 3  0.01 0.02 "
      "0.03\n"
      "link 2 0 -0.4  0.43  0.1  -0.2  17.4 0.068 0.006 -0.016  0.13 0.524 0.539  0.5\n  1 0 0  -3 3  0 "
      "-0.02 0.01\n"
      "link 3 1  0.3  0.02  0.15  0.3  4.8  0.01 -0.07 0.014  0.066 0.0125 0.066  0.4\n  1 0 0  -0.2 0.3  "
      "0.03 0 0\n"
      "link 4 0  1.5707963  0  0.43  0  0.82  0 0.01 -0.019  1.8e-3 1.8e-3 1.3e-3  0.2\n  0.4 0 0  -3 3  0 0 "
      "0\n"
      "link 5 0 -1.1  0.01  0  0.2  0.34  0.005 0 0.002  0.3e-3 0.3e-3 0.4e-3  0.18\n  0.4 0 0  -3 3  0 0 0\n"
      "link 6 0  0.7  0  0.05  0  0.09  0.01 -0.01 0.032  0.15e-3 0.15e-3 0.04e-3  0.2\n  0.2 0 0  -3 3  0 0 "
      "0.01\n";
  ParamFile generalFile(general);
  std::mt19937 gen(560);
  std::uniform_real_distribution<double> angle(-M_PI, M_PI), slide(-0.2, 0.3);
  for (const char* path : {KA_PUMA_PARAM_FILE, KA_PUMA_MEASURED_PARAM_FILE, generalFile.path()}) {
    KaArmParamFile reader(6);
    ASSERT_EQ(reader.read(path), 1) << reader.error();
    KaRobot robot(reader, 0, 0);
    ASSERT_EQ(robot.flag(), 1);
    for (int pose = 0; pose < 20; pose++) {
      double q[6], M[36];
      for (int i = 0; i < 6; i++) {
        q[i] = reader.link(i).type == 1 ? slide(gen) : angle(gen);
        robot.jointState()->q()[i] = (float)q[i];
        q[i] = robot.jointState()->q()[i];  // both at the same float angles
      }
      reader.inertiaMatrix(q, M);
      float H[36];
      ASSERT_EQ(robot.inertiaMatrix(H), 1);
      for (int k = 0; k < 36; k++)
        EXPECT_NEAR(M[k], H[k], 2e-5 * (1 + fabs(M[k]))) << path << " element " << k;
    }
  }
}

}  // namespace
