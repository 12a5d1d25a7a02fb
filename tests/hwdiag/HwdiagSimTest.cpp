// hwdiag_sim run as a process on the simulated bench: what it prints and how
// it ends, checked against what the bench's devices hold when it exits (the
// bench writes its final state to KA_BENCH_REPORT).
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunProgram.h"
#include "sim/KaSimPuma560.h"
#include "support/Processes.h"

namespace {

const char* const kUsage = "[dac|adc|timer|encoder|ipBoard|fs|zebra|jr3isa|jr3pci|accel|servo] [args]\n";
const int kCalibrationSetBit = 0x40;  // the card as a previous run left it
const int kConverterResetBit = 0x4000;

// The faults a run is made to die of need no core files.
int noCoreFiles() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  return 0;
}

// The bench's final state, one named row of numbers per line.
class BenchReport {
public:
  explicit BenchReport(const std::string& text) {
    for (const std::string& line : lines(text)) {
      std::istringstream in(line);
      std::string key;
      in >> key;
      double v;
      while (in >> v) rows_[key].push_back(v);
    }
  }
  bool empty() const { return rows_.empty(); }
  double at(const std::string& key, size_t i = 0) const {
    auto it = rows_.find(key);
    if (it == rows_.end() || i >= it->second.size()) {
      ADD_FAILURE() << "no " << key << "[" << i << "] in the bench report";
      return NAN;
    }
    return it->second[i];
  }

private:
  std::map<std::string, std::vector<double>> rows_;
};

// The numbers of one printed reading "i: v0 v1 ...".
std::vector<double> reading(const std::string& line, int* index) {
  std::vector<double> values;
  int i = -1;
  char colon = 0;
  std::istringstream in(line);
  in >> i >> colon;
  if (colon != ':') return values;
  double v;
  while (in >> v) values.push_back(v);
  if (index) *index = i;
  return values;
}

class HwdiagSim : public ::testing::Test {
protected:
  ProgramRun run(const std::vector<std::string>& args, std::vector<std::string> env = {},
                 int signalAfterMs = -1, int signo = SIGINT) {
    reportPath_ = dir_.path + "/bench";
    remove(reportPath_.c_str());  // no report of an earlier run stands in for this one's
    env.push_back("KA_BENCH_REPORT=" + reportPath_);
    if (signalAfterMs < 0) env.push_back("KA_SIM_UNPACED=1");
    return runProgram(HWDIAG_SIM_PROGRAM, args, env, 60000, noCoreFiles, signalAfterMs, signo);
  }
  BenchReport report() const { return BenchReport(readFile(reportPath_)); }

  // The servo hold, sent signo while it holds. A signal that comes before
  // the arm is powered (a busy host may start the program late) finds no
  // hold to end: the program dies of it with the arm never powered, and the
  // signal is sent again to a new run, later.
  ProgramRun holdUntil(int signo) {
    ProgramRun r;
    for (int ms = 1000 * sanitizerSlowdown(), tries = 0; tries < 3; ms *= 2, tries++) {
      r = run({"servo", "100000"}, {}, ms, signo);
      const BenchReport b = report();
      if (!b.empty() && b.at("power_was_on") == 1) break;
    }
    return r;
  }

  // Nothing was built: the outputs are as the bench started them.
  void expectBenchUntouched() {
    const BenchReport r = report();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(kCalibrationSetBit, (int)r.at("discrete_out"));
    for (int c = 0; c < 8; c++) EXPECT_NEAR(0.0, r.at("dac_volts", c), 0.01) << "channel " << c;
  }

  // Every line a reading with consecutive indexes and `width` values.
  std::vector<std::vector<double>> readings(const std::string& out, size_t count, size_t width) {
    std::vector<std::vector<double>> result;
    const std::vector<std::string> ls = lines(out);
    EXPECT_EQ(count, ls.size()) << out;
    for (size_t k = 0; k < ls.size(); k++) {
      int index = -1;
      result.push_back(reading(ls[k], &index));
      EXPECT_EQ((int)k, index) << ls[k];
      EXPECT_EQ(width, result.back().size()) << ls[k];
    }
    return result;
  }

  ScratchDir dir_;
  std::string reportPath_;
};

TEST_F(HwdiagSim, UsageWithoutSubcommandEndsWithStatusZero) {
  const ProgramRun r = run({});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(kUsage, r.out);
}

TEST_F(HwdiagSim, UnknownNamesAreReportedWithStatusOne) {
  for (const char* name : {"Dac", "dacx", "servo2", "", "encoder 2"}) {
    const ProgramRun r = run({name, "1", "2"});
    EXPECT_EQ(1, r.status) << name;
    EXPECT_EQ(std::string("error: unknown test: ") + name + "\n", r.out);
    expectBenchUntouched();
  }
}

TEST_F(HwdiagSim, TooFewArgumentsPrintTheUsageLineAndBuildNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  };
  const Case cases[] = {
      {{"dac"}, "dac [channel] [volt]\n"},
      {{"dac", "3"}, "dac [channel] [volt]\n"},
      {{"adc"}, "adc [channel]\n"},
      {{"timer", "100"}, "timer [frequency] [loop]\n"},
      {{"encoder"}, "encoder [loop]\n"},
      {{"encoder2"}, "encoder2 [loop]\n"},
      {{"itimer", "100"}, "itimer [frequency] [loop]\n"},
      {{"ipBoard"}, "ipBoard [loop]\n"},
      {{"servo"}, "servo [loop]\n"},
      {{"fs"}, "fs [loop]\n"},
      {{"zebra"}, "zebra [loop]\n"},
      {{"jr3isa"}, "jr3isa [loop]\n"},
      {{"jr3pci"}, "jr3pci [loop]\n"},
      {{"accel"}, "accel [loop]\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run(c.args);
    EXPECT_EQ(1, r.status) << c.usage;
    EXPECT_EQ(c.usage, r.out);
    EXPECT_EQ("", r.err) << c.usage;
    expectBenchUntouched();
  }
}

TEST_F(HwdiagSim, DacSetsTheCardOutputAndTheDriverLimitsIt) {
  struct Case {
    const char* channel;
    const char* volts;
    int index;
    double expected;
  };
  const Case cases[] = {
      {"0", "12", 0, 10.0}, {"5", "-3.5", 5, -3.5}, {"7", "-40", 7, -10.0}, {"2", "1e0", 2, 1.0}};
  for (const Case& c : cases) {
    const ProgramRun r = run({"dac", c.channel, c.volts});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    // What the output holds, said on standard error.
    char said[96];
    snprintf(said, sizeof(said), "dac: channel %d set to %.3f V", c.index, c.expected);
    EXPECT_EQ(0u, r.err.find(said)) << r.err;
    const BenchReport b = report();
    // One step of the 12-bit converter is about 4.9 mV.
    EXPECT_NEAR(c.expected, b.at("dac_volts", c.index), 0.012) << c.channel << " " << c.volts;
    for (int k = 0; k < 8; k++)
      if (k != c.index) {
        EXPECT_NEAR(0.0, b.at("dac_volts", k), 0.01) << "channel " << k;
      }
    EXPECT_EQ(0, (int)b.at("arm_power"));
  }
}

// One conversion of the channel asked for, said on standard error (each
// input holds its own voltage, so a reading of another channel shows); a
// converter that never finishes is no reading and status 1.
TEST_F(HwdiagSim, AdcSaysTheReadingOfItsChannelAndLeavesOnlyTheConverterBit) {
  const std::string inputs = "KA_BENCH_ANALOG=0.3,0.8,1.3,1.8,2.3,2.8,3.3,4.9";
  const double volts[8] = {0.3, 0.8, 1.3, 1.8, 2.3, 2.8, 3.3, 4.9};
  for (int channel : {0, 3, 7}) {
    const ProgramRun r = run({"adc", std::to_string(channel)}, {inputs});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    const std::string said = "adc: channel " + std::to_string(channel) + " reads ";
    ASSERT_EQ(0u, r.err.find(said)) << r.err;
    // One step of the 8-bit converter over 0..5 V is about 20 mV.
    EXPECT_NEAR(volts[channel], atof(r.err.c_str() + said.size()), 0.025) << r.err;
    EXPECT_EQ(kConverterResetBit, (int)report().at("discrete_out")) << "power and calibration cleared";
  }
  const ProgramRun r = run({"adc", "3"}, {"KA_BENCH_ANALOG=stuck"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("error: adc: no reading")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find(" reads ")) << r.err;
}

TEST_F(HwdiagSim, ChannelsOutOfRangeAndBadVoltagesAreRefusedBeforeTheDriver) {
  const std::vector<std::vector<std::string>> cases = {
      {"dac", "8", "1"},   {"dac", "-1", "1"},  {"dac", "x", "1"},
      {"dac", "1x", "2"},  {"dac", "", "2"},    {"dac", "99999999999999999999", "1"},
      {"dac", "0", "nan"}, {"dac", "0", "inf"}, {"dac", "0", "abc"},
      {"adc", "8"},        {"adc", "-3"},       {"adc", "2.5"},
  };
  for (const std::vector<std::string>& args : cases) {
    const ProgramRun r = run(args);
    const std::string what = args[0] + " '" + args[1] + "'";
    EXPECT_EQ(1, r.status) << what;
    EXPECT_EQ("", r.out) << what;
    EXPECT_EQ(0u, r.err.find("error: " + args[0] + ": ")) << what << ": " << r.err;
    expectBenchUntouched();
  }
}

TEST_F(HwdiagSim, EncoderStreamsTheCountersOrNothingForNoTicks) {
  ProgramRun r = run({"encoder", "0"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out);
  r = run({"encoder", "3"}, {"KA_SIM_POSE=0.1,-0.5,0.7,0.2,-0.3,0.4"});
  EXPECT_EQ(0, r.status);
  // Motor shaft angles from the calibrated zero (q = 0), by the simulated
  // arm's own gear train; the arm rests on its brakes.
  const double q[6] = {0.1, -0.5, 0.7, 0.2, -0.3, 0.4};
  double m[6];
  KaSimPuma560::motorAnglesOf(q, m);
  for (const std::vector<double>& v : readings(r.out, 3, 6))
    for (size_t j = 0; j < v.size() && j < 6; j++)
      EXPECT_NEAR(KaSimPuma560::gearRatio((int)j) * m[j], v[j], 0.01) << "motor " << j + 1;
  r = run({"encoder2", "2"});
  EXPECT_EQ(0, r.status);
  readings(r.out, 2, 2);
}

TEST_F(HwdiagSim, IpBoardPrintsTheSimulatedPose) {
  const double pose[6] = {0.1, -0.5, 0.7, 0.2, -0.3, 0.4};
  const ProgramRun r = run({"ipBoard", "3"}, {"KA_SIM_POSE=0.1,-0.5,0.7,0.2,-0.3,0.4"});
  EXPECT_EQ(0, r.status);
  for (const std::vector<double>& q : readings(r.out, 3, 6))
    for (size_t j = 0; j < q.size() && j < 6; j++) EXPECT_NEAR(pose[j], q[j], 1e-3) << "joint " << j + 1;
  EXPECT_EQ(0, (int)report().at("arm_power"));
}

// The arm parked upright, as published (with friction) and as the model
// without friction, which would topple without the hold.
TEST_F(HwdiagSim, ServoHoldsTheArmAgainstGravityThenPowersItOff) {
  for (const char* arm : {"KA_SIM_ARM=measured", "KA_SIM_ARM=model"}) {
    const ProgramRun r = run({"servo", "1000"}, {arm});
    EXPECT_EQ(0, r.status) << arm;
    EXPECT_EQ("", r.out) << arm;
    EXPECT_NE(std::string::npos, r.err.find("servo: held the arm at its start pose for 1000 ticks")) << r.err;
    const BenchReport b = report();
    EXPECT_EQ(1, (int)b.at("power_was_on")) << arm;
    EXPECT_EQ(0, (int)b.at("arm_power")) << arm;
    EXPECT_NEAR(1.0, b.at("time"), 0.01) << "one second at 1000 Hz";
    EXPECT_LT(b.at("max_deviation"), 0.003) << arm << ": sag under gravity, rad";
    for (int c = 0; c < 8; c++)
      EXPECT_NEAR(0.0, b.at("dac_volts", c), 0.01) << "no torque left on channel " << c;
  }
}

// A sensor that is not there is no reason to refuse the arm: both arm
// sub-commands run on a bench without the JR3 PCI card or its accelerometer.
TEST_F(HwdiagSim, ArmSubcommandsRunWithoutTheWristSensors) {
  for (const char* absent : {"KA_BENCH_ABSENT=jr3pci", "KA_BENCH_ABSENT=accel"}) {
    SCOPED_TRACE(absent);
    const ProgramRun hold = run({"servo", "500"}, {absent});
    EXPECT_EQ(0, hold.status) << hold.err;
    EXPECT_EQ(std::string::npos, hold.err.find("error")) << hold.err;
    const BenchReport b = report();
    EXPECT_EQ(1, (int)b.at("power_was_on"));
    EXPECT_EQ(0, (int)b.at("arm_power"));
    EXPECT_NEAR(0.5, b.at("time"), 0.01) << "half a second at 1000 Hz";
    EXPECT_LT(b.at("max_deviation"), 0.003);
    for (int c = 0; c < 8; c++) EXPECT_NEAR(0.0, b.at("dac_volts", c), 0.01) << "channel " << c;
    // The sensor's driver says it found nothing; the readings follow.
    const ProgramRun read = run({"ipBoard", "3"}, {absent});
    int printed = 0;
    for (const std::string& line : lines(read.out)) printed += reading(line, nullptr).size() == 6;
    EXPECT_EQ(3, printed) << read.out << read.err;
  }
}

TEST_F(HwdiagSim, ServoStoppedBySigintStillPowersOffAndZeroesTheTorque) {
  const ProgramRun r = holdUntil(SIGINT);
  EXPECT_EQ(1, r.status) << r.err;
  const BenchReport b = report();
  EXPECT_EQ(1, (int)b.at("power_was_on"));
  EXPECT_EQ(0, (int)b.at("arm_power"));
  EXPECT_LT(b.at("time"), 90.0);
  for (int c = 0; c < 8; c++) EXPECT_NEAR(0.0, b.at("dac_volts", c), 0.01) << "channel " << c;
}

// Whatever signal ends the program during the hold, the arm is left powered
// off with no torque: a fault or an abort through the stop prepared before
// the arm was powered (the program then dies of it), any other terminating
// signal at the hold's next tick (the program ends with status 1).
TEST_F(HwdiagSim, ServoEndedByAnyTerminatingSignalLeavesTheArmPoweredOffWithNoTorque) {
  const struct {
    int signo;
    int status;
  } cases[] = {
      {SIGSEGV, 128 + SIGSEGV},
      {SIGBUS, 128 + SIGBUS},
      {SIGFPE, 128 + SIGFPE},
      {SIGILL, 128 + SIGILL},
      {SIGABRT, 128 + SIGABRT},
      {SIGQUIT, 1},
      {SIGPIPE, 1},
      {SIGUSR1, 1},
      {SIGALRM, 1},
  };
  for (const auto& c : cases) {
    const ProgramRun r = holdUntil(c.signo);
    EXPECT_EQ(c.status, r.status) << strsignal(c.signo) << ": " << r.err;
    const BenchReport b = report();
    ASSERT_FALSE(b.empty()) << strsignal(c.signo) << ": no bench report";
    EXPECT_EQ(1, (int)b.at("power_was_on")) << strsignal(c.signo);
    EXPECT_EQ(0, (int)b.at("arm_power")) << strsignal(c.signo);
    for (int ch = 0; ch < 8; ch++)
      EXPECT_NEAR(0.0, b.at("dac_volts", ch), 0.01) << strsignal(c.signo) << " channel " << ch;
  }
}

// The wrist sensors read the load since they were built: nothing until the
// wrench the bench puts on the wrist, then the wrench.
TEST_F(HwdiagSim, ForceSensorsPrintTheWristLoad) {
  struct Case {
    const char* name;
    const char* loop;
    size_t ticks;
    double tolerance;  // converter resolution
    const char* wrenchAt;
  };
  const double wrench[6] = {10, -20, 30, 1, -2, 3};
  const Case cases[] = {
      {"fs", "40", 40, 1e-3, "0.02"},
      {"zebra", "40", 40, 0.2, "0.02"},
      {"jr3isa", "6", 6, 0.01, "0.02"},
      {"jr3pci", "6", 6, 0.01, "0.02"},
  };
  for (const Case& c : cases) {
    const ProgramRun r =
        run({c.name, c.loop}, {std::string("KA_BENCH_WRENCH=") + c.wrenchAt + ",10,-20,30,1,-2,3"});
    EXPECT_EQ(0, r.status) << c.name;
    std::string out = r.out;
    if (std::string(c.name) == "jr3pci") {
      const std::string last = "Error count : 0\n";
      ASSERT_GE(out.size(), last.size()) << out;
      EXPECT_EQ(last, out.substr(out.size() - last.size()));
      out.resize(out.size() - last.size());
    }
    const std::vector<std::vector<double>> v = readings(out, c.ticks, 6);
    ASSERT_EQ(c.ticks, v.size()) << c.name;
    for (int k = 0; k < 6; k++) {
      EXPECT_NEAR(0.0, v.front()[k], c.tolerance) << c.name << " axis " << k;
      EXPECT_NEAR(wrench[k], v.back()[k], c.tolerance) << c.name << " axis " << k;
    }
  }
}

TEST_F(HwdiagSim, AccelerometerAtRestReadsZeroAfterItsZeroing) {
  const ProgramRun r = run({"accel", "3"});
  EXPECT_EQ(0, r.status);
  for (const std::vector<double>& a : readings(r.out, 3, 6))
    for (double x : a) EXPECT_NEAR(0.0, x, 1e-3);
}

TEST_F(HwdiagSim, JrThreeSubcommandsPrintNoReadingWhenTheDeviceIsAbsent) {
  struct Case {
    const char* name;
    const char* absent;
  };
  const Case cases[] = {{"jr3pci", "jr3pci"}, {"accel", "jr3pci"}, {"accel", "accel"}};
  for (const Case& c : cases) {
    const ProgramRun r = run({c.name, "5"}, {std::string("KA_BENCH_ABSENT=") + c.absent});
    EXPECT_EQ(1, r.status) << c.name;
    for (const std::string& line : lines(r.out)) {
      int index = -1;
      EXPECT_TRUE(reading(line, &index).empty()) << c.name << " printed a reading: " << line;
      EXPECT_EQ(std::string::npos, line.find("Error count")) << c.name;
    }
  }
  // The force input alone still works without the accelerometer.
  const ProgramRun r = run({"jr3pci", "2"}, {"KA_BENCH_ABSENT=accel"});
  EXPECT_EQ(3u, lines(r.out).size()) << r.out;
}

TEST_F(HwdiagSim, TimersRunTheirSelfTests) {
  for (const char* name : {"timer", "itimer"}) {
    const ProgramRun r = run({name, "100", "3"});
    EXPECT_EQ(0, r.status) << name;
    EXPECT_EQ(std::string::npos, r.out.find("unknown test")) << name;
    EXPECT_NE("", r.out) << name;
  }
  const ProgramRun r = run({"timer", "nan", "3"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.find("error: timer: ")) << r.err;
}

// The interrupt timer counts the host clock's interrupts; the times it
// prints on the bench are real ones, a pulse (10 ms at 100 Hz) apart. A host
// that holds the program up between a pulse and its printed time stretches
// one gap and shortens the next, which the timer cannot tell: the gaps are
// held to a pulse in the best of three runs (a timer at another rate fails
// them all), their order and clock in every run.
TEST_F(HwdiagSim, ItimerPrintsRealTimesAPulseApart) {
  std::string outs;
  bool onePulseApart = false;
  for (int attempt = 0; attempt < 3 && !onePulseApart; attempt++) {
    const ProgramRun r = run({"itimer", "100", "4"});
    ASSERT_EQ(0, r.status) << r.err;
    outs += r.out;
    // Each time, and whether the timer said, before it, that a pulse came
    // more than 2 ms late: a host that held the timer up gets the missed
    // pulses in a burst, and says so.
    std::vector<double> times;
    std::vector<bool> lateBefore;
    bool late = false;
    for (const std::string& line : lines(r.out)) {
      int i = -1;
      double t = 0, skippedMs = 0;
      if (sscanf(line.c_str(), "%d: time=%lf", &i, &t) == 2) {
        times.push_back(t);
        lateBefore.push_back(late);
      } else if (sscanf(line.c_str(), "ticks skipped=%lf", &skippedMs) == 1 && skippedMs > 2.0) {
        late = true;
      }
    }
    ASSERT_EQ(4u, times.size()) << r.out;
    EXPECT_GT(times[0], 1e9) << "seconds of the real-time clock";
    EXPECT_GT(times[1], times[0]) << r.out;
    for (size_t k = 2; k < times.size(); k++) EXPECT_GE(times[k], times[k - 1]) << r.out;
    // Pulses fall on the timer's own grid from its start, which comes before
    // the first line: a host slow to print it shortens the first gap only.
    bool apart = lateBefore[1] || times[1] - times[0] < 0.018;
    for (size_t k = 2; k < times.size(); k++) {
      if (!lateBefore[k] && fabs(times[k] - times[k - 1] - 0.010) > 0.008) apart = false;
    }
    onePulseApart = apart;
  }
  EXPECT_TRUE(onePulseApart) << outs;
}

// Every argument is checked before a device is built: a malformed number
// never reads as 0 and succeeds.
TEST_F(HwdiagSim, MalformedCountsAndFrequenciesAreRefusedWithStatusOne) {
  const std::vector<std::vector<std::string>> cases = {
      {"encoder", "abc"},      {"encoder", "-5"},    {"encoder", "3x"},        {"encoder2", ""},
      {"ipBoard", "1.5"},      {"servo", "x"},       {"servo", "-1"},          {"fs", "1e3"},
      {"zebra", " 4"},         {"jr3isa", "+"},      {"jr3pci", "9999999999"}, {"accel", "0x10"},
      {"timer", "100", "-1"},  {"timer", "0", "3"},  {"timer", "-5", "3"},     {"itimer", "abc", "3"},
      {"itimer", "100", "2x"}, {"itimer", "0", "3"}, {"itimer", "2.5", "3"},
  };
  for (const std::vector<std::string>& args : cases) {
    const ProgramRun r = run(args);
    std::string what;
    for (const std::string& a : args) what += " '" + a + "'";
    EXPECT_EQ(1, r.status) << what;
    EXPECT_EQ("", r.out) << what;
    EXPECT_EQ(0u, r.err.find("error: " + args[0] + ": ")) << what << ": " << r.err;
    expectBenchUntouched();
  }
}

TEST_F(HwdiagSim, HelpListsEverySubcommandWithStatusZero) {
  for (const char* name : {"--help", "help"}) {
    const ProgramRun r = run({name});
    EXPECT_EQ(0, r.status) << name;
    for (const char* sub : {"dac CHANNEL VOLT", "adc CHANNEL", "timer FREQUENCY LOOP", "encoder LOOP",
                            "encoder2 LOOP", "itimer FREQUENCY LOOP", "ipBoard LOOP", "servo LOOP", "fs LOOP",
                            "zebra LOOP", "jr3isa LOOP", "jr3pci LOOP", "accel LOOP"})
      EXPECT_NE(std::string::npos, r.out.find(std::string("\n  ") + sub + " ")) << name << ": " << sub;
    expectBenchUntouched();
  }
}

TEST_F(HwdiagSim, AMalformedBenchSettingStopsTheProgramBeforeItStarts) {
  for (const char* setting :
       {"KA_SIM_POSE=1,2", "KA_SIM_POSE=0,0,0,0,0,nan", "KA_SIM_WIRING=stg", "KA_BENCH_ABSENT=trc",
        "KA_BENCH_WRENCH=-1,0,0,0,0,0,0", "KA_BENCH_WRENCH=0,1"}) {
    const ProgramRun r = run({"encoder", "1"}, {setting});
    EXPECT_EQ(2, r.status) << setting;
    EXPECT_EQ("", r.out) << setting;
    EXPECT_EQ(0u, r.err.find("simulated bench: ")) << setting << ": " << r.err;
  }
}

}  // namespace
