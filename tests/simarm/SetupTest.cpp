// The run-time set-up of a program on the simulated arm: every KA_SIM_*
// setting, its errors, the set-up file, and the faults' text form; a
// parameter file the reader refuses, and the full-scale torque it holds
// friction to.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "SimArmRig.h"
#include "robot/KaFullScaleTorque.h"
#include "sim/KaSimSetup.h"
#include "support/Processes.h"

namespace {

// Reads an environment given as strings over the default configuration.
struct Read {
  // Starts from KaSimRigConfig's defaults, so a field the given strings do not name keeps its
  // default and a test can check that too.
  KaSimRigConfig config;
  // Kept beside the configuration because the reason for a refusal is asked of it afterwards,
  // through error().
  KaSimSetup setup;
  // What read() returned: 1 when the settings were taken, 0 when one was refused.
  int ok;
  // Takes the strings by value because read() is handed pointers to writable characters. Those
  // strings are gone once the Read is built, so whatever a test looks at later, such as
  // config.paramFile, must not point into them.
  explicit Read(std::vector<std::string> env) {
    std::vector<char*> e;
    // The pointers stay good through read(): env is neither resized nor changed after they are
    // taken, and each string ends in a null character.
    for (std::string& s : env) e.push_back(&s[0]);
    // Laid out like the environment of a process, an array of NAME=VALUE strings ended by a null
    // pointer.
    e.push_back(nullptr);
    ok = setup.read(config, e.data());
  }
};

TEST(SimSetup, EachSettingReachesTheConfiguration) {
  // HOME stands for the rest of a real environment: a name without the KA_SIM_ prefix is passed
  // over, while an unknown name with the prefix is an error (see kBad).
  Read r({"HOME=/x", "KA_SIM_POSE=0.1, -0.2,0.3,0.4,-0.5,0.6", "KA_SIM_UNPACED=1", "KA_SIM_WIRING=trc",
          "KA_SIM_ARM=measured", "KA_SIM_FAULTS=encoder-frozen:2@1.5; tick-delay:0.004@3",
          "KA_SIM_STG_ZERO_AT_START=1"});
  ASSERT_EQ(r.ok, 1) << r.setup.error();
  const float pose[6] = {0.1f, -0.2f, 0.3f, 0.4f, -0.5f, 0.6f};
  // The angles are compared exactly, so the text must come out as the same float as the literal.
  // The counters' zero pose equals the start pose here because KA_SIM_STG_ZERO_AT_START is 1.
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(r.config.pose[i], pose[i]);
    EXPECT_EQ(r.config.stgZeroPose[i], pose[i]);
  }
  EXPECT_EQ(r.config.paced, 0);
  EXPECT_EQ(r.config.wiring, KA_SIM_RIG_TRC);
  EXPECT_EQ(r.config.arm, KA_SIM_ARM_MEASURED);
  ASSERT_EQ(r.config.faults.size(), 2u);
  EXPECT_EQ(r.config.faults[0].kind, KA_SIM_FAULT_ENCODER_FROZEN);
  // The text numbers joints from 1 and the configuration from 0, so "encoder-frozen:2" gives joint
  // 1 here.
  EXPECT_EQ(r.config.faults[0].joint, 1);
  EXPECT_EQ(r.config.faults[0].at, 1.5);
  EXPECT_EQ(r.config.faults[1].kind, KA_SIM_FAULT_TICK_DELAY);
  EXPECT_EQ(r.config.faults[1].seconds, 0.004);

  // The opposite choice of each two-way setting. KA_SIM_UNPACED=0 must be accepted and leave the
  // rig paced, not merely count as present.
  Read other({"KA_SIM_UNPACED=0", "KA_SIM_WIRING=stg", "KA_SIM_ARM=model",
              "KA_SIM_PARAM_FILE=" + std::string(KaSimPuma560::defaultParamFile())});
  ASSERT_EQ(other.ok, 1) << other.setup.error();
  EXPECT_EQ(other.config.paced, 1);
  EXPECT_EQ(other.config.wiring, KA_SIM_RIG_STG);
  EXPECT_EQ(other.config.arm, KA_SIM_ARM_MODEL);
  EXPECT_STREQ(other.config.paramFile, KaSimPuma560::defaultParamFile());

  // With no KA_SIM_* name at all the read succeeds and changes nothing.
  Read none({"PATH=/bin"});
  EXPECT_EQ(none.ok, 1);
  EXPECT_EQ(none.config.paced, 1);
}

TEST(SimSetup, RealismSettingsTakeOneValueForAllJointsOrSixAndAreOffByDefault) {
  Read off({"PATH=/bin"});
  ASSERT_EQ(off.ok, 1);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(off.config.torqueOffset[i], 0.0);
    EXPECT_EQ(off.config.torqueNoise[i], 0.0);
    EXPECT_EQ(off.config.encoderNoise[i], 0.0);
    EXPECT_EQ(off.config.backlash[i], 0.0);
  }
  // Offset and encoder noise are given as six values, torque noise and backlash as one value that
  // must reach all six joints.
  Read r({"KA_SIM_TORQUE_OFFSET=1,-2, 3,-4,5,-6", "KA_SIM_TORQUE_NOISE=0.25",
          "KA_SIM_ENCODER_NOISE=0,0,2,0,0,0", "KA_SIM_BACKLASH=0.001", "KA_SIM_SEED=18446744073709551615"});
  ASSERT_EQ(r.ok, 1) << r.setup.error();
  for (int i = 0; i < 6; i++) {
    // The expected offsets alternate in sign: i = 0 gives 1, i = 1 gives -2, i = 5 gives -6.
    EXPECT_EQ(r.config.torqueOffset[i], (i % 2 ? -1 : 1) * (i + 1.0));
    EXPECT_EQ(r.config.torqueNoise[i], 0.25);
    EXPECT_EQ(r.config.encoderNoise[i], i == 2 ? 2.0 : 0.0);
    EXPECT_EQ(r.config.backlash[i], 0.001);
  }
  // 2^64 - 1, the largest seed 64 bits hold. One more, 18446744073709551616, is in kBad and must
  // be refused rather than wrap to 0.
  EXPECT_EQ(r.config.seed, 18446744073709551615ull);
}

struct BadSetting {
  const char* setting;
  const char* message;  // part of the error
};

// Each entry is read alone, so its error can only come from that setting. Several sit just past a
// limit: five or seven angles instead of six, joint 0, 11 volts. 1e400 overflows a double, while
// 1e39 fits a double but not a float, whose largest value is about 3.4e38; both are refused.
const BadSetting kBad[] = {
    {"KA_SIM_POSE=0,0,0,0,0", "six joint angles"},
    {"KA_SIM_POSE=0,0,0,0,0,0,0", "six joint angles"},
    {"KA_SIM_POSE=0,0,x,0,0,0", "six joint angles"},
    {"KA_SIM_POSE=0,0,nan,0,0,0", "six joint angles"},
    {"KA_SIM_POSE=", "six joint angles"},
    {"KA_SIM_POSE=3,0,0,0,0,0", "joint 1 at 3 rad is outside its range"},
    {"KA_SIM_POSE=0,1,0,0,0,0", "joint 2 at 1 rad is outside its range"},
    {"KA_SIM_UNPACED=yes", "expected 1"},
    {"KA_SIM_STG_ZERO_AT_START=2", "expected 1"},
    {"KA_SIM_WIRING=STG", "expected stg or trc"},
    {"KA_SIM_ARM=ideal", "expected measured or model"},
    {"KA_SIM_PARAM_FILE=/nonexistent/arm.param", "cannot read the file"},
    {"KA_SIM_PARAM_FILE=", "cannot read the file"},
    {"KA_SIM_PARAM_FILE=/tmp", "cannot read the file"},
    {"KA_SIM_CONFIG=/tmp", "cannot read the file"},
    {"KA_SIM_CONFIG=", "cannot read the file"},
    {"KA_SIM_FAULTS=encoder-frozen:0", "the joint must be 1 to 6"},
    {"KA_SIM_FAULTS=encoder-frozen:2;melt", "unknown fault \"melt\""},
    {"KA_SIM_FAULTS=encoder-jump:2", "wrong number of arguments"},
    {"KA_SIM_FAULTS=encoder-jump:2:1.5", "whole number of counts"},
    {"KA_SIM_FAULTS=dac-stuck:3:11", "-10 to 10 volts"},
    {"KA_SIM_FAULTS=tick-delay:0", "more than 0"},
    {"KA_SIM_FAULTS=tick-delay:inf", "more than 0"},
    {"KA_SIM_FAULTS=amplifier-power-lost@-1", "0 or more"},
    {"KA_SIM_FAULTS=amplifier-power-lost@soon", "0 or more"},
    {"KA_SIM_FAULTS=amplifier-power-lost:1", "wrong number of arguments"},
    {"KA_SIM_POSES=0,0,0,0,0,0", "KA_SIM_POSES: unknown setting"},
    {"KA_SIM_TORQUE_OFFSET=", "expected one joint torque"},
    {"KA_SIM_TORQUE_OFFSET=1,2", "expected one joint torque"},
    {"KA_SIM_TORQUE_OFFSET=1,2,3,4,5,6,7", "expected one joint torque"},
    {"KA_SIM_TORQUE_OFFSET=1,2,3,4,5,", "expected one joint torque"},
    {"KA_SIM_TORQUE_OFFSET=nan", "expected one joint torque"},
    {"KA_SIM_TORQUE_OFFSET=1e400", "expected one joint torque"},
    {"KA_SIM_TORQUE_OFFSET=1e39", "expected one joint torque"},
    {"KA_SIM_TORQUE_OFFSET=2Nm", "expected one joint torque"},
    {"KA_SIM_TORQUE_NOISE=-0.1", "expected one standard deviation in N m"},
    {"KA_SIM_TORQUE_NOISE=inf", "expected one standard deviation in N m"},
    {"KA_SIM_ENCODER_NOISE=-1", "expected one standard deviation in counts"},
    {"KA_SIM_ENCODER_NOISE=1 2", "expected one standard deviation in counts"},
    {"KA_SIM_BACKLASH=0.5", "expected one play in rad"},
    {"KA_SIM_BACKLASH=-0.001", "expected one play in rad"},
    {"KA_SIM_SEED=", "expected a whole number"},
    {"KA_SIM_SEED=-1", "expected a whole number"},
    {"KA_SIM_SEED=1.5", "expected a whole number"},
    {"KA_SIM_SEED= 7", "expected a whole number"},
    {"KA_SIM_SEED=18446744073709551616", "expected a whole number"},
    {"KA_SIM_SEED=0x10", "expected a whole number"},
    {"KA_SIM_", "unknown setting"},
    {"KA_SIM_CONFIG=/nonexistent/setup", "cannot read the file"},
};

TEST(SimSetup, AnUnknownNameOrABadValueIsRefusedWithItsReason) {
  for (const BadSetting& b : kBad) {
    Read r({b.setting});
    EXPECT_EQ(r.ok, 0) << b.setting;
    // Only a part of the message is looked for, so the wording around it may change without
    // touching the table.
    EXPECT_NE(r.setup.error().find(b.message), std::string::npos) << b.setting << ": " << r.setup.error();
  }
}

TEST(SimSetup, AFileGivesSettingsAndTheEnvironmentWins) {
  ScratchDir dir;
  const std::string file = dir.path + "/rig.setup";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Exercises what the file format allows beyond the environment's: comment lines, empty lines,
  // blanks around the equals sign and a comment after a value.
  fprintf(f,
          "# a bench set-up\n\n"
          "KA_SIM_POSE = 0, -0.5, 1, 0, 0.2, 0\n"
          "KA_SIM_WIRING=trc   # the TRC card\n"
          "KA_SIM_FAULTS=dac-stuck:2:0@2;jr3-card-absent\n");
  fclose(f);
  // The file says trc and the environment stg; stg must win, while the pose and faults, set only
  // in the file, still come through.
  Read r({"KA_SIM_CONFIG=" + file, "KA_SIM_WIRING=stg"});
  ASSERT_EQ(r.ok, 1) << r.setup.error();
  EXPECT_EQ(r.config.pose[1], -0.5f);
  EXPECT_EQ(r.config.pose[2], 1.0f);
  EXPECT_EQ(r.config.wiring, KA_SIM_RIG_STG);
  ASSERT_EQ(r.config.faults.size(), 2u);
  // The fault holds the output at 0 volts, a value that cannot be told from an unset field, so the
  // flag has to show that a voltage was given.
  EXPECT_TRUE(r.config.faults[0].hasVolts);
  EXPECT_EQ(r.config.faults[0].at, 2.0);
  EXPECT_EQ(r.config.faults[1].kind, KA_SIM_FAULT_JR3_CARD_ABSENT);
  // A fault without "@TIME" gets time 0.
  EXPECT_EQ(r.config.faults[1].at, 0.0);

  // The file's contents and a part of the error expected. Empty lines count towards the line
  // number, hence ":2:" for the second entry. Unlike in the environment, a name without the
  // prefix, such as POSE, is an error in a file.
  const char* bad[][2] = {
      {"KA_SIM_POSE 0,0,0,0,0,0\n", ":1: expected NAME=VALUE"},
      {"\nKA_SIM_ARM=heavy\n", ":2: KA_SIM_ARM=\"heavy\": expected measured or model"},
      {"KA_SIM_CONFIG=/etc/passwd\n", "cannot name another"},
      {"KA_SIM_SPEED=2\n", "unknown setting"},
      {"POSE=1\n", "unknown setting"},
  };
  for (const auto& b : bad) {
    // Opening for writing empties the file, so each case holds its own lines and none of the one
    // before.
    f = fopen(file.c_str(), "w");
    fputs(b[0], f);
    fclose(f);
    Read e({"KA_SIM_CONFIG=" + file});
    EXPECT_EQ(e.ok, 0) << b[0];
    EXPECT_NE(e.setup.error().find(b[1]), std::string::npos) << b[0] << ": " << e.setup.error();
  }
}

// Every numeric setting reads its numbers the same way: as written, with no
// blank before the first or after the last (a file's line is trimmed before
// that), blanks only around a comma, decimal only.
TEST(SimSetup, EveryNumberIsReadAsWrittenWithNoBlankBeforeOrAfterIt) {
  const struct {
    const char* name;
    const char* value;  // taken as it is
    const char* list;   // six values, blanks around the commas (taken), or ""
  } settings[] = {
      {"KA_SIM_POSE", "0.1,0,0,0,0,0", ""},
      {"KA_SIM_TORQUE_OFFSET", "1.5", "1 ,-2, 3 , 4,5,6"},
      {"KA_SIM_TORQUE_NOISE", "0.25", "0.1 , 0,0,0,0,0"},
      {"KA_SIM_ENCODER_NOISE", "2", "0,0, 2 ,0,0,0"},
      {"KA_SIM_BACKLASH", "0.001", "0.001, 0,0,0,0 ,0"},
      {"KA_SIM_SEED", "7", ""},
  };
  for (const auto& s : settings) {
    const std::string v = s.value;
    EXPECT_EQ(Read({std::string(s.name) + "=" + v}).ok, 1) << s.name;
    // The pose has no separate list because its plain value is already six numbers, and the seed
    // because it takes a single one.
    if (*s.list) {
      Read r({std::string(s.name) + "=" + s.list});
      EXPECT_EQ(r.ok, 1) << s.name << ": " << r.setup.error();
    }
    // A blank, tab or newline at either end has to be refused, not trimmed.
    for (const std::string& bad : {" " + v, v + " ", "\t" + v, v + "\n", "  " + v + "  "}) {
      const std::string setting = std::string(s.name) + "=" + bad;
      Read r({setting});
      EXPECT_EQ(r.ok, 0) << "[" << setting << "]";
      // The error must begin with the setting and quote the value with its blanks still in it, so
      // that the user can see what was wrong.
      EXPECT_EQ(r.setup.error().find(std::string(s.name) + "=\"" + bad + "\": expected"), 0u)
          << r.setup.error();
    }
  }
  // Neither a hexadecimal number nor a lone point is a number here.
  for (const char* bad : {"KA_SIM_BACKLASH=0x1p-8", "KA_SIM_TORQUE_OFFSET=0x10", "KA_SIM_POSE=0,0,0,0,0,0x0",
                          "KA_SIM_TORQUE_NOISE=.", "KA_SIM_TORQUE_OFFSET=1,,2,3,4,5"})
    EXPECT_EQ(Read({bad}).ok, 0) << bad;
}

// A parameter file the one reader refuses: the measured arm's with 1e30 N m
// of Coulomb friction on joint 2, and one whose last link has nothing for
// joint 6 to move (an inertia matrix that is not positive definite).
struct SpoiledFile {
  // Has to match the measured arm's file character for character, blanks included; only the first
  // match is replaced.
  const char* from;
  const char* to;
  const char* message;  // after "FILE:LINE: ", LINE being the line of `from`
};

const SpoiledFile kSpoiled[] = {
    {"13.58  7.655  16.98  9.569", "1e30 7.655 1e30 9.569", "link 2 coulombPlus: 1e+30 N m, above 223 N m"},
    {"0.09   0     0      0.032  0.15e-3 0.15e-3 0.04e-3 0.206", "0 0 0 0.032  0 0 0 0",
     "link 6 mass, inertias, Imotor: the inertia matrix (rotors included) is not positive definite"},
};

// The file written in dir, and the line of the field spoiled.
std::string spoil(const ScratchDir& dir, const SpoiledFile& s, int n, int* line) {
  std::string text = readFile(MEASURED_PARAM_FILE);
  const size_t at = text.find(s.from);
  // If the parameter file no longer holds the text, the empty path makes the caller's ASSERT_FALSE
  // stop the test and name the missing text.
  if (at == std::string::npos) return "";
  *line = 1;
  for (size_t i = 0; i < at; i++) *line += text[i] == '\n';
  text.replace(at, strlen(s.from), s.to);
  // The number gives each spoiled file its own name, and the log named after it is separate too.
  const std::string path = dir.path + "/spoiled" + std::to_string(n) + ".param";
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return "";
  fputs(text.c_str(), f);
  fclose(f);
  return path;
}

// The set-up reads KA_SIM_PARAM_FILE through the reader and refuses the
// file with its line and field; a program on the simulated arm given it
// ends before main() with status 2, saying so.
TEST(SimSetup, AParameterFileTheReaderRefusesEndsTheProgramBeforeMain) {
  // Locals are destroyed in reverse order, so children goes before the directory that holds their
  // script and log.
  ScratchDir dir;
  Children children;
  int n = 0;
  for (const SpoiledFile& s : kSpoiled) {
    int line = 0;
    const std::string file = spoil(dir, s, n++, &line);
    ASSERT_FALSE(file.empty()) << s.from;
    // The reader's own message, FILE:LINE: and the reason. It must appear unchanged both in the
    // set-up's error and in the program's output.
    const std::string said = file + ":" + std::to_string(line) + ": " + s.message;
    Read r({"KA_SIM_PARAM_FILE=" + file});
    EXPECT_EQ(r.ok, 0);
    EXPECT_NE(r.setup.error().find("KA_SIM_PARAM_FILE=\"" + file +
                                   "\": the parameter file cannot be used: " + said),
              std::string::npos)
        << r.setup.error();

    const std::string script = dir.path + "/run.sh", log = file + ".log";
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The script sets the variables for the program alone and leaves this process's environment as
    // it was. With exec the program replaces the shell, so the pid waited for and the exit status
    // are the program's own.
    fprintf(f, "#!/bin/sh\nKA_SIM_UNPACED=1 KA_SIM_PARAM_FILE='%s' exec %s\n", file.c_str(), BACKEND_PROGRAM);
    fclose(f);
    // A file made by fopen() has no execute permission, and the script is started directly by its
    // path.
    chmod(script.c_str(), 0755);
    const pid_t pid = children.spawn(script, -1, log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(children.awaitExit(pid, 20000), 2) << s.message;
    // Read only after the program has ended, when its output is complete.
    const std::string out = readFile(log);
    EXPECT_NE(out.find("simulated arm: KA_SIM_PARAM_FILE=\"" + file +
                       "\": the parameter file cannot be used: " + said),
              std::string::npos)
        << out;
    // gtest's stock main() prints this line as it starts, so its absence shows that the program
    // ended earlier.
    EXPECT_EQ(out.find("Running main()"), std::string::npos) << "main() must not have run";
  }
}

// The full-scale joint torque the reader and armid hold friction and
// recorded torques to is the largest torque either arm board delivers: each
// joint commanded far beyond it alone, through the real arm interface, and
// the simulated amplifier's shaft torque taken through its gear.
TEST(ParameterFileLimits, TheFullScaleJointTorqueIsTheMostEitherBoardDelivers) {
  // The largest joint torque seen over both boards, all joints and both signs.
  double most = 0;
  for (int wiring : {KA_SIM_RIG_STG, KA_SIM_RIG_TRC}) {
    // Built anew for each wiring and destroyed at the end of the turn, so the two rigs never exist
    // together.
    SimArmRig r(wiring);
    ASSERT_EQ(r.arm->flag(), 1) << wiringName(wiring);
    ASSERT_EQ(r.arm->powerOn(), 1) << wiringName(wiring);
    float limit[6];
    // The interface's own limits are checked only where it reports them.
    if (r.arm->jointTorqueFullScale(limit)) {
      for (int i = 0; i < 6; i++) EXPECT_LE(limit[i], KA_FULL_SCALE_JOINT_TORQUE) << wiringName(wiring) << i;
    }
    for (int i = 0; i < 6; i++)
      for (float sign : {1.0f, -1.0f}) {
        float tau[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        // 10000 N m is far beyond what the 10 V output range gives, so the command ends at full
        // scale; both signs are tried.
        tau[i] = sign * 1e4f;
        r.arm->jointForce(tau);
        // The command acts on the simulated amplifier as the rig's time moves on, so one tick
        // passes before the torque is read.
        r.rig->advance(0.001);
        // Shaft torque times gear ratio is joint torque. The ratio can be negative, as on joint 1,
        // so the size alone is compared.
        const double joint = fabs(r.rig->shaftTorque(i) * KaSimPuma560::gearRatio(i));
        EXPECT_LE(joint, KA_FULL_SCALE_JOINT_TORQUE) << wiringName(wiring) << " joint " << i + 1;
        most = fmax(most, joint);
      }
    r.arm->powerOff();
  }
  // With the upper checks in the loop, this holds the constant to within 1 N m of the true
  // maximum; a limit set too generously fails here. On the ServoToGo rig joint 1 gives about 10 /
  // (0.5 * 0.08971) = 222.9 N m, against the 223 N m named in kSpoiled's first message.
  EXPECT_GT(most, KA_FULL_SCALE_JOINT_TORQUE - 1.0);
}

}  // namespace
