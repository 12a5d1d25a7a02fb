// hwdiag: proves one board, sensor or timer at a time, before any control
// program is trusted with the arm.
//
//   hwdiag sub-command [arguments]
//
// Each sub-command builds its device, runs, prints on standard output and
// destroys what it built. The program exits with status 0 when the
// sub-command did its work and 1 when it could not (a device absent or not
// usable, a refused or missing argument, an unknown name, a stream or hold
// cut short by a signal), so a bring-up checklist can be scripted; the bare
// usage line and `hwdiag --help` exit with 0. Problems the program finds
// itself are reported on standard error so that streamed readings stay
// clean; `dac` and `servo` say there what they did, and `adc` what it read.
//
// Choices made for a real arm:
//   - every argument is checked before any device is built: a channel of
//     `dac` or `adc` outside 0..7, a voltage that is not a finite number, a
//     count that is not a whole number from 0 up, a frequency that is not a
//     positive number; a malformed number never reads as 0;
//   - a device whose driver did not obtain its ports (flag 0) is never
//     touched: without I/O privilege a port instruction would kill the
//     program. `servo` and `ipBoard` ask the arm interface for its arm part
//     (armUsable) and refuse, saying why, only when that cannot be driven;
//     a wrist sensor that did not start is no reason to refuse the arm.
// SIGINT, SIGTERM and SIGHUP end a streaming loop at its next reading (the
// timer self-tests keep the default reaction). The servo hold is a servo
// session, as a run of the servo runtime is (safety/KaServoSession.h): every
// signal that would end the program ends the hold at its next tick, which
// switches the power off and leaves no torque commanded; a fault or an abort
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, ...) replays, from its handler on
// an alternate stack, the port writes of a stop recorded before the arm was
// powered, then ends the program as it would have; a loop that stops ticking
// for the stall limit (KA_SERVO_WATCHDOG_MS, or the backend's default) has
// its arm powered down by the stall watchdog.
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "driver/KaADCTRC.h"
#include "driver/KaAccelSensorJr3PCI.h"
#include "driver/KaDACTRC.h"
#include "driver/KaEncoderPC7166.h"
#include "driver/KaEncoderTRC.h"
#include "driver/KaForceSensorATI.h"
#include "driver/KaForceSensorJr3ISA.h"
#include "driver/KaForceSensorJr3PCI.h"
#include "driver/KaForceSensorZebra.h"
#include "driver/KaIPBoardTRC.h"
#include "safety/KaServoSession.h"
#include "utility/KaITimer.h"
#include "utility/KaStopSignals.h"
#include "utility/KaTimer.h"

namespace {

const int kChannels = 8;  // analog outputs and inputs of the TRC card

// Servo hold: six joints and the gripper entry.
const float kKp[7] = {2500, 1600, 1600, 400, 100, 100, 100};
const float kKv[7] = {100, 80, 80, 40, 20, 20, 20};

volatile sig_atomic_t stop_G = 0;

// 1 once the sub-command could not do its work: the program's exit status.
int failed_G = 0;

void onStop(int) { stop_G = 1; }

int refuse(const char* test, const char* what) {
  failed_G = 1;
  fprintf(stderr, "error: %s: %s\n", test, what);
  return 0;
}

// The stall watchdog's thread, once it has powered a stalled hold down: one
// write, which a standard error nobody reads cannot hold up for long.
void servoStalled(void*, long long stalledNs, long long limitNs) {
  char text[160];
  int n = snprintf(text, sizeof(text),
                   "error: servo: no tick for %.1f ms (limit %.1f ms); torque off, arm powered down\n",
                   stalledNs * 1e-6, limitNs * 1e-6);
  if (n > 0 && write(2, text, n < (int)sizeof(text) ? n : (int)sizeof(text) - 1) < 0) return;
}

int notUsable(const char* test, const char* device) {
  failed_G = 1;
  fprintf(stderr, "error: %s: cannot use %s (no I/O privilege, or the device did not answer); nothing done\n",
          test, device);
  return 0;
}

// The arm part of an arm interface cannot be driven: says why.
int armNotUsable(const char* test, const KaIPBoardTRC& board) {
  failed_G = 1;
  fprintf(stderr, "error: %s: cannot drive the arm: %s; nothing done\n", test, board.armFailure());
  return 0;
}

// A channel 0..7 written as a whole decimal number.
int parseChannel(const char* text, int& channel) {
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < 0 || v >= kChannels) return 0;
  channel = (int)v;
  return 1;
}

// The usage line of a sub-command given too few arguments.
void usageLine(const char* line) {
  failed_G = 1;
  printf("%s\n", line);
}

// Decimal digits alone (no sign, no blanks) that fit an int.
int wholeNumber(const char* text, long& value) {
  if (*text < '0' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || v > 2147483647L) return 0;
  value = v;
  return 1;
}

// A count of readings or ticks: a whole decimal number from 0 up.
int parseCount(const char* test, const char* text, int& count) {
  long v = 0;
  if (!wholeNumber(text, v)) {
    failed_G = 1;
    fprintf(stderr, "error: %s: the count \"%s\" must be a whole number from 0 up\n", test, text);
    return 0;
  }
  count = (int)v;
  return 1;
}

int parseFinite(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  const double v = strtod(text, &end);
  if (end == text || *end != '\0' || !isfinite(v)) return 0;
  value = v;
  return 1;
}

void printSix(int i, const float* v) {
  printf("%d: %f %f %f %f %f %f\n", i, v[0], v[1], v[2], v[3], v[4], v[5]);
}

// The streaming loop: `loop` ticks at `rate`, one printed reading per tick.
// read(i) returns 0 to end the loop early.
template <typename Read>
void stream(double rate, int loop, Read read) {
  kaCatchStopSignals(onStop);
  KaTimer timer(rate);
  timer.start();
  for (int i = 0; i < loop && !stop_G; i++) {
    if (!read(i)) break;
    timer.wait();
  }
  if (stop_G) failed_G = 1;  // fewer readings than asked for
}

template <typename Sensor>
void streamSensor(Sensor& sensor, double rate, int loop) {
  stream(rate, loop, [&](int i) {
    float v[6] = {0, 0, 0, 0, 0, 0};
    sensor.values(v);
    printSix(i, v);
    return 1;
  });
}

void dac(int argc, char** argv) {
  if (argc < 4) {
    usageLine("dac [channel] [volt]");
    return;
  }
  int channel = 0;
  double volts = 0;
  if (!parseChannel(argv[2], channel)) {
    refuse("dac", "the channel must be a whole number from 0 to 7");
    return;
  }
  if (!parseFinite(argv[3], volts)) {
    refuse("dac", "the voltage must be a finite number");
    return;
  }
  KaDACTRC out;
  if (out.flag() != 1) {
    notUsable("dac", "the TRC card's analog output");
    return;
  }
  float v = (float)volts;
  if (out.value(channel, v) != 1) {
    refuse("dac", "the output did not take the voltage");
    return;
  }
  // The driver limits the voltage in place: say what the output holds.
  fprintf(stderr, "dac: channel %d set to %.3f V%s; it stays there after the program ends\n", channel, v,
          (double)v != volts ? " (limited to -10..+10 V)" : "");
}

void adc(int argc, char** argv) {
  if (argc < 3) {
    usageLine("adc [channel]");
    return;
  }
  int channel = 0;
  if (!parseChannel(argv[2], channel)) {
    refuse("adc", "the channel must be a whole number from 0 to 7");
    return;
  }
  int discreteOut = 0;  // a shadow of its own: the card's outputs end with only the converter's bit set
  KaADCTRC in(discreteOut);
  if (in.flag() != 1) {
    notUsable("adc", "the TRC card's analog input");
    return;
  }
  float v = 0;
  if (in.value(channel, v) != 1) {
    refuse("adc", "no reading: the converter did not finish its conversion");
    return;
  }
  // Standard output stays for streamed readings: the one conversion is said
  // on standard error, as dac says what it set.
  fprintf(stderr, "adc: channel %d reads %.3f V\n", channel, v);
}

void timer(int argc, char** argv) {
  if (argc < 4) {
    usageLine("timer [frequency] [loop]");
    return;
  }
  double frequency = 0;
  int loop = 0;
  if (!parseFinite(argv[2], frequency) || frequency <= 0) {
    refuse("timer", "the frequency must be a positive number of Hz");
    return;
  }
  if (!parseCount("timer", argv[3], loop)) return;
  KaTimer t(frequency);
  if (!t.selfTest(loop)) failed_G = 1;
}

void itimer(int argc, char** argv) {
  if (argc < 4) {
    usageLine("itimer [frequency] [loop]");
    return;
  }
  int frequency = 0;
  int loop = 0;
  long f = 0;
  if (!wholeNumber(argv[2], f) || f < 1) {
    refuse("itimer", "the frequency must be a whole positive number of Hz (the timer takes 2 to 2000)");
    return;
  }
  frequency = (int)f;
  if (!parseCount("itimer", argv[3], loop)) return;
  KaITimer t(frequency);
  if (!t.selfTest(loop)) failed_G = 1;
}

void encoder(int argc, char** argv) {
  if (argc < 3) {
    usageLine("encoder [loop]");
    return;
  }
  int loop = 0;
  if (!parseCount(argv[1], argv[2], loop)) return;
  KaEncoderTRC enc;
  if (enc.flag() != 1) {
    notUsable("encoder", "the TRC card's encoder counters");
    return;
  }
  streamSensor(enc, 100, loop);
}

void encoder2(int argc, char** argv) {
  if (argc < 3) {
    usageLine("encoder2 [loop]");
    return;
  }
  int loop = 0;
  if (!parseCount(argv[1], argv[2], loop)) return;
  KaEncoderPC7166 enc;
  if (enc.flag() != 1) {
    notUsable("encoder2", "the PC7166 counter card");
    return;
  }
  stream(5, loop, [&](int i) {
    float v[2] = {0, 0};
    enc.values(v);
    printf("%d: %f %f\n", i, v[0], v[1]);
    return 1;
  });
}

void ipBoard(int argc, char** argv) {
  if (argc < 3) {
    usageLine("ipBoard [loop]");
    return;
  }
  int loop = 0;
  if (!parseCount(argv[1], argv[2], loop)) return;
  KaIPBoardTRC board(100, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  float q[7] = {0, 0, 0, 0, 0, 0, 0};
  if (board.armUsable() != 1) {
    armNotUsable("ipBoard", board);
    return;
  }
  if (board.flag() != 1)
    fprintf(stderr, "warning: ipBoard: the arm interface did not build completely (a sensor is missing)\n");
  stream(100, loop, [&](int i) {
    board.jointPosition(q);
    printSix(i, q);
    return 1;
  });
}

void servo(int argc, char** argv) {
  if (argc < 3) {
    usageLine("servo [loop]");
    return;
  }
  int loop = 0;
  if (!parseCount(argv[1], argv[2], loop)) return;
  float qd[7] = {0, 0, 0, 0, 0, 0, 0};
  float q[7] = {0, 0, 0, 0, 0, 0, 0};
  float dq[7] = {0, 0, 0, 0, 0, 0, 0};
  float tau[7];
  KaIPBoardTRC board(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  // The hold needs the arm only: a sensor that did not start is no reason
  // to refuse it.
  if (board.armUsable() != 1) {
    armNotUsable("servo", board);
    return;
  }
  KaTimer timer(1000);
  if (timer.flag() != 1 || timer.start() != 1) {
    refuse("servo", "the 1000 Hz timer did not start; the arm was not powered");
    return;
  }
  // The stop a dying program can still make, taken while the arm is
  // unpowered.
  KaServoSession session;
  if (!session.prepare(&board)) {
    refuse("servo", "the arm's stop takes more port writes than can be prepared; the arm was not powered");
    return;
  }
  int bad = 0;
  const long long periodNs = 1000000;
  const long long limit = KaServoSession::stallLimit(periodNs, getenv("KA_SERVO_WATCHDOG_MS"), &bad);
  if (bad)
    fprintf(
        stderr,
        "error: servo: KA_SERVO_WATCHDOG_MS must be a whole number of milliseconds from 1 to 3600000; the "
        "stall limit is %.1f ms\n",
        limit * 1e-6);
  session.setReports(servoStalled, nullptr, nullptr);
  if (session.begin(limit, periodNs < limit / 4 ? periodNs : limit / 4) != 1) {
    session.end();
    refuse("servo", "the arm power did not switch on");
    return;
  }
  if (!session.watching()) fprintf(stderr, "warning: servo: no stall watchdog (thread refused)\n");
  if (session.enter()) {
    board.jointPosition(qd);
    session.leave();
  }
  for (int i = 0; i < loop && !session.signal(); i++) {
    if (!session.enter()) break;
    board.jointPosition(q);
    board.jointVelocity(q, dq);
    for (int j = 0; j < 7; j++) tau[j] = -kKp[j] * (q[j] - qd[j]) - kKv[j] * dq[j];
    board.jointForce(tau);
    session.leave();
    timer.wait();
    session.tick();
  }
  // Power off and no torque, while the handlers still stand. A stop signal
  // that ended the hold has done its work: the hold was cut short (status 1).
  const char* stopped = session.stopped() ? session.stopReason() : nullptr;
  const int cut = session.end() ? 1 : 0;
  if (cut || stopped) failed_G = 1;
  if (cut)
    fprintf(stderr, "servo: the hold of the start pose was cut short by a signal; the arm power is off\n");
  else if (stopped)
    fprintf(stderr, "servo: the hold of the start pose was stopped (%s); the arm power is off\n",
            stopped[0] ? stopped : "stopped");
  else
    fprintf(stderr,
            "servo: held the arm at its start pose for %d ticks (%.3f s at 1000 Hz), then switched the "
            "power off\n",
            loop, loop / 1000.0);
}

void jr3isa(int argc, char** argv) {
  if (argc < 3) {
    usageLine("jr3isa [loop]");
    return;
  }
  int loop = 0;
  if (!parseCount(argv[1], argv[2], loop)) return;
  KaForceSensorJr3ISA fs;
  if (fs.flag() != 1) {
    notUsable("jr3isa", "the JR3 ISA receiver");
    return;
  }
  streamSensor(fs, 100, loop);
}

void jr3pci(int argc, char** argv) {
  if (argc < 3) {
    usageLine("jr3pci [loop]");
    return;
  }
  int loop = 0;
  if (!parseCount(argv[1], argv[2], loop)) return;
  KaForceSensorJr3PCI fs(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0);
  if (fs.flag() != 1) {
    notUsable("jr3pci", "the JR3 PCI receiver");
    return;
  }
  streamSensor(fs, 100, loop);
  printf("Error count : %d\n", fs.getErrorCount());
}

void accel(int argc, char** argv) {
  if (argc < 3) {
    usageLine("accel [loop]");
    return;
  }
  int loop = 0;
  if (!parseCount(argv[1], argv[2], loop)) return;
  KaAccelSensorJr3PCI a;
  if (a.flag() != 1) {
    notUsable("accel", "the JR3 PCI accelerometer");
    return;
  }
  streamSensor(a, 100, loop);
}

void fs(int argc, char** argv) {
  if (argc < 3) {
    usageLine("fs [loop]");
    return;
  }
  int loop = 0;
  if (!parseCount(argv[1], argv[2], loop)) return;
  KaForceSensorATI sensor;
  if (sensor.flag() != 1) {
    notUsable("fs", "the ATI force sensor");
    return;
  }
  streamSensor(sensor, 1000, loop);
}

void zebra(int argc, char** argv) {
  if (argc < 3) {
    usageLine("zebra [loop]");
    return;
  }
  int loop = 0;
  if (!parseCount(argv[1], argv[2], loop)) return;
  KaForceSensorZebra sensor(KA_ZEBRA_SENSOR_0);
  if (sensor.flag() != 1) {
    notUsable("zebra", "the Zebra force sensor");
    return;
  }
  streamSensor(sensor, 1000, loop);
}

struct Test {
  const char* name;
  void (*run)(int argc, char** argv);
};

// In the order the names are tried.
const Test kTests[] = {
    {"dac", dac},       {"adc", adc},         {"timer", timer}, {"encoder", encoder}, {"encoder2", encoder2},
    {"itimer", itimer}, {"ipBoard", ipBoard}, {"servo", servo}, {"fs", fs},           {"zebra", zebra},
    {"jr3isa", jr3isa}, {"jr3pci", jr3pci},   {"accel", accel},
};

// `hwdiag --help`: every sub-command with its arguments, what it prints and
// in which units.
void help() {
  printf(
      "usage: hwdiag SUB-COMMAND ARGUMENTS\n"
      "Proves one board, sensor or timer at a time. Exit status 0 when the sub-command did its work,\n"
      "1 when it could not (device absent or unusable, argument refused or missing, unknown name,\n"
      "cut short by a signal). Errors go to standard error; readings to standard output.\n"
      "\n"
      "Arguments: CHANNEL a whole number 0..7; VOLT a finite number of volts; LOOP a whole number\n"
      "of readings or ticks, 0 or more; FREQUENCY in Hz (a whole number for itimer).\n"
      "Joints and motors are numbered 1 to 6 in every line (the first value is joint or motor 1).\n"
      "\n"
      "  dac CHANNEL VOLT       sets TRC analog output CHANNEL to VOLT (limited to -10..+10 V; it\n"
      "                         stays after the program ends). Prints nothing; standard error: what\n"
      "                         was set, e.g. \"dac: channel 0 set to 0.500 V; ...\"\n"
      "  adc CHANNEL            one conversion of TRC analog input CHANNEL. Prints nothing; standard\n"
      "                         error: the reading (0..5 V), e.g. \"adc: channel 3 reads 1.250 V\"\n"
      "  timer FREQUENCY LOOP   self-test of the periodic timer: \"KaTimer:: selfTest(): starts\", LOOP\n"
      "                         lines \"I: time=T\" (T seconds since the timer started), \"ticks\n"
      "                         skipped=N\" after a late tick, \"KaTimer:: selfTest(): done\"\n"
      "  encoder LOOP           TRC encoder counters at 100 Hz: LOOP lines \"I: M1 M2 M3 M4 M5 M6\",\n"
      "                         the motor-shaft angles of motors 1..6 in rad from the calibrated zero\n"
      "  encoder2 LOOP          PC7166 counters at 5 Hz: LOOP lines \"I: D1 D2\", the two channels'\n"
      "                         distances (gripper, base; 0 while no scale is given)\n"
      "  itimer FREQUENCY LOOP  self-test of the interrupt timer (2..2000 Hz): \"KaITimer:: selfTest():\n"
      "                         starts\", LOOP lines \"I: time=T\" (T seconds of the real-time clock),\n"
      "                         \"ticks skipped=MS\" (milliseconds late), \"KaITimer:: selfTest(): done\"\n"
      "  ipBoard LOOP           TRC arm interface at 100 Hz: LOOP lines \"I: Q1 Q2 Q3 Q4 Q5 Q6\", the\n"
      "                         angles of joints 1..6 in rad as the model counts them (joint 3 not\n"
      "                         offset by pi/2, unlike the console and the MAT-files)\n"
      "  servo LOOP             powers the arm, holds it where it stands with a joint PD servo for LOOP\n"
      "                         ticks at 1000 Hz (LOOP/1000 s), powers it off. Prints nothing;\n"
      "                         standard error: one line saying what was done\n"
      "  fs LOOP                ATI force sensor at 1000 Hz: LOOP lines \"I: FX FY FZ MX MY MZ\", forces\n"
      "                         (N) and moments (N m) in the sensor's calibrated units, zeroed at start\n"
      "  zebra LOOP             Zebra force sensor 0 at 1000 Hz: the same six values (N, N m)\n"
      "  jr3isa LOOP            JR3 ISA receiver at 100 Hz: the same six values (N, N m)\n"
      "  jr3pci LOOP            JR3 PCI receiver, input 0, at 100 Hz: the same six values (N, N m),\n"
      "                         then \"Error count : N\"\n"
      "  accel LOOP             JR3 PCI accelerometer at 100 Hz: LOOP lines of six accelerations\n"
      "                         \"I: AX AY AZ RX RY RZ\" in the card's full-scale units\n"
      "  help, --help           this text\n"
      "\n"
      "I counts from 0. Without an argument a sub-command prints its usage line (status 1).\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printf("[dac|adc|timer|encoder|ipBoard|fs|zebra|jr3isa|jr3pci|accel|servo] [args]\n");
    return 0;
  }
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "help") == 0) {
    help();
    return 0;
  }
  for (const Test& t : kTests) {
    if (strcmp(argv[1], t.name) == 0) {
      t.run(argc, argv);
      return failed_G;
    }
  }
  printf("error: unknown test: %s\n", argv[1]);
  return 1;
}
