// The runtime's safety paths with the recording arm (FakeArm.h) on unpaced
// simulated time: the stop prepared at start-up, a torque that is not a
// number, the stall watchdog, signals, an arm interface that failed to build,
// and a program whose run stopped on its own.

#include <gtest/gtest.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "RuntimeFixture.h"
#include "safety/KaServoSession.h"
#include "safety/KaServoWatchdog.h"

namespace {

using Safety = Runtime;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(RuntimeStart, TheStopIsTakenOnceUnpoweredBeforeTheArmIsPoweredOn) {
  Companions peers;
  startRuntime(peers, 500);
  EXPECT_EQ(arm.powerOn, 1);
  EXPECT_EQ(arm.powerOff, 1);
  EXPECT_EQ(arm.forceCalls, 1);
  EXPECT_LT(arm.powerOffAt, arm.lastForceAt);
  EXPECT_LT(arm.lastForceAt, arm.powerOnAt);
  for (int i = 0; i < 6; i++) EXPECT_EQ(arm.tau[i], 0.0f) << "joint " << i + 1;
  ShutDown();
  kaSimTime().uninstall();
}

TEST(RuntimeStart, AnArmThatCannotBeDrivenEndsTheProgramBeforeAnyPowerOrTorqueAndSaysWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  resetArm();
  arm.unusable = 1;  // FakeArm ends the process with "arm touched" if powered or driven
  EXPECT_EXIT(InitManipulator(500), ::testing::ExitedWithCode(1),
              "arm interface unusable \\(no I/O privilege for the fake board\\), control program ends");
  resetArm();
}

// A sensor that did not start makes the arm interface's flag 0: the arm
// still runs, the sensor's functions give 0, and that is said once.
TEST(RuntimeStart, ASensorThatDidNotStartIsSaidOnceAndTheArmRuns) {
  Companions peers;
  setenv("KA_SERVO_WATCHDOG_MS", "3600000", 1);
  startUnpacedTime();
  arm.sensorFailed = 1;
  ::testing::internal::CaptureStdout();
  peers.start();
  InitManipulator(500);
  peers.join();
  EXPECT_EQ(arm.powerOn, 1);
  EXPECT_EQ(GetForceSensor(), 0);
  EXPECT_EQ(GetAccelSensor(), 0);
  float v[6] = {7, 7, 7, 7, 7, 7};
  EXPECT_EQ(GetForce(v), 0);
  EXPECT_EQ(GetAccel(v), 0);
  EXPECT_EQ(ZeroForce(), 0);
  EXPECT_EQ(ZeroAccel(), 0);
  EXPECT_EQ(v[0], 7.0f);
  const float t[3] = {1, 2, 3};
  servoTicks(t, 20);
  EXPECT_GE(arm.forceCalls, 20);
  ShutDown();
  const std::string out = captured();
  kaSimTime().uninstall();
  for (const char* said : {"no force sensor (it did not start)", "no accelerometer (it did not start)"}) {
    const size_t at = out.find(said);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(said, at + 1), std::string::npos) << "said twice:\n" << out;
  }
  resetArm();
}

struct BadTorque {
  const char* name;
  float t[3];
  float u[3];
  int all;    // SetTorqueAll
  int joint;  // the joint named in the message
};

TEST_F(Safety, ATorqueThatIsNotANumberStopsTheArmAndNoTorqueFollows) {
  const BadTorque cases[] = {
      {"NaN on joint 2", {kNaN, 1, 1}, {0, 0, 0}, 0, 2},
      {"infinity on joint 3", {1, kInf, 1}, {0, 0, 0}, 0, 3},
      {"-infinity on joint 5", {1, 1, -kInf}, {0, 0, 0}, 0, 5},
      {"1e39 read into a float", {static_cast<float>(atof("1e39")), 0, 0}, {0, 0, 0}, 0, 2},
      {"SetTorqueAll, NaN on joint 6", {1, 1, 1}, {0, 0, kNaN}, 1, 6},
  };
  for (const BadTorque& c : cases) {
    SCOPED_TRACE(c.name);
    resetArm();
    {
      Companions fresh;
      fresh.start();
      InitManipulator(500);
      fresh.join();
      const float good[3] = {5, 6, 7};
      SetTorque(good);
      WaitNextTick();
      int forces = arm.forceCalls, offs = arm.powerOff;
      ::testing::internal::CaptureStdout();
      if (c.all)
        SetTorqueAll(c.t, c.u);
      else
        SetTorque(c.t);
      std::string out = captured();
      EXPECT_NE(out.find("error: " + std::string(c.all ? "SetTorqueAll" : "SetTorque") +
                         "(): the torque of joint " + std::to_string(c.joint) + " is not a finite number"),
                std::string::npos)
          << out;
      EXPECT_EQ(arm.powerOff, offs + 1);
      EXPECT_EQ(arm.forceCalls, forces + 1);  // the zero torque, nothing else
      for (int i = 0; i < 6; i++) EXPECT_EQ(arm.tau[i], 0.0f) << "joint " << i + 1;
      SetTorque(good);
      SetTorqueAll(good, good);
      float q[3];
      int reads = arm.positionCalls;
      GetPos(q);
      EXPECT_EQ(arm.forceCalls, forces + 1) << "a torque written after the stop";
      EXPECT_EQ(arm.positionCalls, reads);
      ShutDown();
    }
  }
}

// The run of a control program in a death test: 20 ticks, then `fault`,
// then the next WaitNextTick, which must end the program.
void runThen(void (*fault)()) {
  dup2(2, 1);  // the runtime's texts where the death test reads
  Companions peers;
  startRuntime(peers, 1000);
  const float t[3] = {1, 2, 3};
  servoTicks(t, 20);
  fault();
  SetTorque(t);
  WaitNextTick();
  _exit(5);  // the program went on
}

void nanTorque() {
  const float t[3] = {kNaN, 0, 0};
  SetTorque(t);
}
void overrun() {
  kaSimTime().advance(3.5e-3);
  WaitNextTick();
}
void stall() {
  sleepMs(400);  // no tick for 400 ms
  // Closed: the watchdog's writes are done and seen here.
  if (!KaServoSession::access().closed() || arm.powerOff < 2) _exit(6);  // the watchdog did not take the arm
}

struct StopCase {
  const char* name;
  void (*fault)();
  const char* text;
};

TEST(RuntimeStopped, AProgramWhoseRunStoppedEndsAtItsNextTick) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("KA_SERVO_WATCHDOG_MS", "3600000", 1);
  const StopCase cases[] = {
      {"torque not a number", nanTorque,
       "servo runtime stopped \\(torque not a number\\): the control program ends"},
      {"overrun", overrun, "servo runtime stopped \\(overrun\\): the control program ends"},
  };
  for (const StopCase& c : cases)
    EXPECT_EXIT(runThen(c.fault), ::testing::ExitedWithCode(1), c.text) << c.name;
  setenv("KA_SERVO_WATCHDOG_MS", "30", 1);
  EXPECT_EXIT(runThen(stall), ::testing::ExitedWithCode(1),
              "servo stalled: no tick for [0-9.]+ ms \\(limit 30.0 ms\\)");
  unsetenv("KA_SERVO_WATCHDOG_MS");
}

// The stop handler: which call this is, on which thread, with what reason,
// before the runtime's last line.
int stopCalls_G = 0;
pthread_t servoThread_G;
void onStopTold(const char* reason) {
  if (++stopCalls_G > 1) _exit(7);  // told twice
  fprintf(stderr, "stop handler %d%s: %s\n", stopCalls_G,
          pthread_equal(pthread_self(), servoThread_G) ? " on the servo thread" : " ELSEWHERE", reason);
}
void runThenTold(void (*fault)()) {
  servoThread_G = pthread_self();
  SetStopHandler(onStopTold);
  runThen(fault);
}

TEST(RuntimeStopped, TheStopHandlerIsToldOnceOnTheServoThreadWithTheReasonBeforeTheProgramEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("KA_SERVO_WATCHDOG_MS", "3600000", 1);
  const StopCase cases[] = {
      {"torque not a number", nanTorque, "stop handler 1 on the servo thread: torque not a number"},
      {"overrun", overrun, "stop handler 1 on the servo thread: overrun \\(\\+2 ticks\\)"},
  };
  for (const StopCase& c : cases)
    EXPECT_EXIT(runThenTold(c.fault), ::testing::ExitedWithCode(1), c.text) << c.name;
  setenv("KA_SERVO_WATCHDOG_MS", "30", 1);
  EXPECT_EXIT(runThenTold(stall), ::testing::ExitedWithCode(1), "stop handler 1 on the servo thread: stall");
  unsetenv("KA_SERVO_WATCHDOG_MS");
  SetStopHandler(nullptr);
}

// A second interrupt while the handler saves (the operator presses Ctrl-C
// again) waits until the save is done, then takes its course.
void saveThroughASecondInterrupt(const char*) {
  raise(SIGINT);
  fprintf(stderr, "saved after a second interrupt\n");
}
void overrunWhileSaving() {
  SetStopHandler(saveThroughASecondInterrupt);
  runThen(overrun);
}

TEST(RuntimeStopped, ASignalWhileTheStopHandlerSavesWaitsForTheSave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("KA_SERVO_WATCHDOG_MS", "3600000", 1);
  EXPECT_EXIT(overrunWhileSaving(), ::testing::KilledBySignal(SIGINT), "saved after a second interrupt");
  unsetenv("KA_SERVO_WATCHDOG_MS");
  SetStopHandler(nullptr);
}

TEST_F(Safety, TheWatchdogTakesTheTorqueOffAStalledLoopAndTheLoopNeverWritesOneAgain) {
  setenv("KA_SERVO_WATCHDOG_MS", "30", 1);
  init(1000);
  const float t[3] = {4, 5, 6};
  servoTicks(t, 10);
  // Not the arm record: the watchdog may write it from now on.
  EXPECT_FALSE(KaServoSession::access().stopped());
  ::testing::internal::CaptureStdout();
  // Closed: the watchdog's writes are done and seen here.
  for (int waited = 0; !KaServoSession::access().closed() && waited < 5000; waited += 10) sleepMs(10);
  EXPECT_EQ(arm.powerOff, 1);
  for (int i = 0; i < 6; i++) EXPECT_EQ(arm.tau[i], 0.0f) << "joint " << i + 1;
  int forces = arm.forceCalls;
  SetTorque(t);  // the loop wakes up
  float q[3];
  GetPos(q);
  EXPECT_EQ(arm.forceCalls, forces);
  // The watchdog reports once the arm is safe, just after the gate closed;
  // the run's end waits for that report and writes it out.
  ShutDown();
  std::string out = captured();
  EXPECT_NE(out.find("servo stalled: no tick for "), std::string::npos) << out;
  EXPECT_NE(out.find("(limit 30.0 ms); torque off, arm powered down"), std::string::npos) << out;
}

TEST(RuntimeWatchdog, TheLimitComesFromTheEnvironmentWithinBoundsOrIsTheBackendsDefault) {
  const long long ms = 1000000;
  const long long real = 10 * ms;      // the real arm's default
  const long long patient = 250 * ms;  // a simulated arm's
  const struct {
    long long periodNs;
    long long defaultNs;
    const char* variable;
    long long limitNs;
    int bad;
  } cases[] = {
      {1 * ms, real, nullptr, 10 * ms, 0},   // 1000 Hz: 10 ms
      {250000, real, nullptr, 10 * ms, 0},   // 4000 Hz
      {4 * ms, real, nullptr, 12 * ms, 0},   // 250 Hz: three periods
      {10 * ms, real, nullptr, 20 * ms, 0},  // 100 Hz: at most 20 ms
      {20 * ms, real, nullptr, 40 * ms, 0},  // 50 Hz: two periods are longer
      {1 * ms, real, "25", 25 * ms, 0},
      {1 * ms, real, "1", 2 * ms, 0},  // at least two periods
      {1 * ms, real, "3600000", 3600000 * ms, 0},
      {1 * ms, real, "0", 10 * ms, 1},
      {1 * ms, real, "-5", 10 * ms, 1},
      {1 * ms, real, "12ms", 10 * ms, 1},
      {1 * ms, real, "3600001", 10 * ms, 1},
      {1 * ms, real, "99999999999999999999", 10 * ms, 1},
      {1 * ms, real, "", 10 * ms, 0},
      {1 * ms, patient, nullptr, 250 * ms, 0},      // a simulated arm waits out a busy host
      {100 * ms, patient, nullptr, 300 * ms, 0},    // 10 Hz: three periods
      {1000 * ms, patient, nullptr, 2000 * ms, 0},  // 1 Hz: two periods are longer
      {1 * ms, patient, "10", 10 * ms, 0},          // the variable still decides
      {1 * ms, patient, "x", 250 * ms, 1},
  };
  for (const auto& c : cases) {
    int bad = -1;
    const char* name = c.variable ? c.variable : "unset";
    EXPECT_EQ(KaServoWatchdog::limitFor(c.periodNs, c.defaultNs, c.variable, &bad), c.limitNs) << name;
    EXPECT_EQ(bad, c.bad) << name;
  }
}

// --- signals -------------------------------------------------------------

void servoThroughIgnoredInterrupt() {
  setenv("KA_SERVO_WATCHDOG_MS", "3600000", 1);  // no stall, however slow the build
  signal(SIGINT, SIG_IGN);                       // a background job of a shell
  Companions peers;
  startRuntime(peers, 1000);
  const float t[3] = {1, 2, 3};
  servoTicks(t, 5);
  raise(SIGINT);
  int forces = arm.forceCalls;
  servoTicks(t, 50);
  bool servoing = arm.forceCalls == forces + 50 && arm.powerOff == 1;  // the one of start-up
  const char* text = servoing ? "still servoing\n" : "stopped\n";
  if (write(2, text, strlen(text)) < 0) _exit(2);
  _exit(servoing ? 0 : 1);
}

TEST(RuntimeSignals, AProgramStartedWithInterruptIgnoredKeepsServoingThroughIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(servoThroughIgnoredInterrupt(), ::testing::ExitedWithCode(0), "still servoing");
}

int usr1Seen = 0;
void onUsr1(int) { usr1Seen = 1; }

void servoThrough(int signo, void (*handler)(int)) {
  setenv("KA_SERVO_WATCHDOG_MS", "3600000", 1);  // no stall, however slow the build
  dup2(2, 1);                                    // the runtime's texts where the death test reads
  if (handler) signal(signo, handler);
  Companions peers;
  startRuntime(peers, 1000);
  const float t[3] = {1, 2, 3};
  servoTicks(t, 5);
  raise(signo);
  servoTicks(t, 5);
  const char* text = usr1Seen && arm.powerOff == 1 ? "handled, still servoing\n" : "went on\n";
  if (write(2, text, strlen(text)) < 0) _exit(2);
  _exit(usr1Seen ? 0 : 1);
}

TEST(RuntimeSignals, ASignalAtItsDefaultEndsTheProgramAfterTheStopAndOneItHandlesIsLeftToIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signo : {SIGUSR1, SIGHUP, SIGQUIT, SIGALRM, SIGPIPE})
    EXPECT_EXIT(servoThrough(signo, nullptr), ::testing::KilledBySignal(signo),
                "servo stopped by signal " + std::to_string(signo))
        << "signal " << signo;
  EXPECT_EXIT(servoThrough(SIGUSR1, onUsr1), ::testing::ExitedWithCode(0), "handled, still servoing");
}

// The program's own handler, run when the signal takes its course: by then
// the arm must be unpowered with a zero torque written after the power-off.
void reportArmAtTerm(int) {
  bool zero = true;
  for (float t : arm.tau) zero = zero && t == 0.0f;
  const bool safe = arm.powerOffAt > arm.powerOnAt && arm.lastForceAt > arm.powerOffAt && zero;
  const char* text = safe ? "arm safe before the signal\n" : "signal came to a powered arm\n";
  if (write(2, text, strlen(text)) < 0) _exit(2);
  _exit(safe ? 0 : 1);
}

void shutDownThroughTerm() {
  signal(SIGTERM, reportArmAtTerm);
  Companions peers;
  startRuntime(peers, 1000);
  const float t[3] = {1, 2, 3};
  servoTicks(t, 5);
  arm.signalAtPowerOff = SIGTERM;
  ShutDown();
  const char* text = "signal lost\n";
  if (write(2, text, strlen(text)) < 0) _exit(2);
  _exit(3);
}

TEST(RuntimeSignals, ASignalDuringShutDownTakesItsCourseOnceTheArmIsSafe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(shutDownThroughTerm(), ::testing::ExitedWithCode(0), "arm safe before the signal");
}

}  // namespace
