// hwdiag: proves one board, sensor or timer at a time, before any control
// program is trusted with the arm.
//
//   hwdiag sub-command [arguments]
//
// Each sub-command builds its device, runs, prints on standard output and
// destroys what it built. The program exits with status 1 after any
// sub-command (0 only for the bare usage line). Problems the program finds
// itself (a refused argument, a device that did not start) are reported on
// standard error so that streamed readings stay clean.
//
// Two choices made for a real arm:
//   - a channel of `dac` or `adc` outside 0..7, or a voltage that is not a
//     finite number, is refused before any device is built;
//   - a device whose driver did not obtain its ports (flag 0) is never
//     touched: without I/O privilege a port instruction would kill the
//     program, and `servo` never powers an arm interface that did not build.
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
#include "utility/KaTimer.h"

namespace {

const int kChannels = 8;  // analog outputs and inputs of the TRC card

// Servo hold: six joints and the gripper entry.
const float kKp[7] = {2500, 1600, 1600, 400, 100, 100, 100};
const float kKv[7] = {100, 80, 80, 40, 20, 20, 20};

volatile sig_atomic_t stop_G = 0;

void onStop(int) { stop_G = 1; }

void catchStops() {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

int refuse(const char* test, const char* what) {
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
  fprintf(stderr, "error: %s: cannot use %s (no I/O privilege, or the device did not answer); nothing done\n",
          test, device);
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
  catchStops();
  KaTimer timer(rate);
  timer.start();
  for (int i = 0; i < loop && !stop_G; i++) {
    if (!read(i)) break;
    timer.wait();
  }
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
    printf("dac [channel] [volt]\n");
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
  out.value(channel, v);
}

void adc(int argc, char** argv) {
  if (argc < 3) {
    printf("adc [channel]\n");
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
  in.value(channel, v);
}

void timer(int argc, char** argv) {
  if (argc < 4) {
    printf("timer [frequency] [loop]\n");
    return;
  }
  const double frequency = atof(argv[2]);
  if (!isfinite(frequency)) {
    refuse("timer", "the frequency must be a finite number");
    return;
  }
  KaTimer t(frequency);
  t.selfTest(atoi(argv[3]));
}

void itimer(int argc, char** argv) {
  if (argc < 4) {
    printf("itimer [frequency] [loop]\n");
    return;
  }
  KaITimer t(atoi(argv[2]));
  t.selfTest(atoi(argv[3]));
}

void encoder(int argc, char** argv) {
  if (argc < 3) {
    printf("encoder [loop]\n");
    return;
  }
  const int loop = atoi(argv[2]);
  KaEncoderTRC enc;
  if (enc.flag() != 1) {
    notUsable("encoder", "the TRC card's encoder counters");
    return;
  }
  streamSensor(enc, 100, loop);
}

void encoder2(int argc, char** argv) {
  if (argc < 3) {
    printf("encoder2 [loop]\n");
    return;
  }
  const int loop = atoi(argv[2]);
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
    printf("ipBoard [loop]\n");
    return;
  }
  const int loop = atoi(argv[2]);
  KaIPBoardTRC board(100, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  float q[7] = {0, 0, 0, 0, 0, 0, 0};
  // An arm interface without its card reads no arm, yet jointPosition has
  // nothing to refuse: ask for the arm itself first.
  if (board.jointPositionArm(q) != 1) {
    notUsable("ipBoard", "the arm (TRC card)");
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
    printf("servo [loop]\n");
    return;
  }
  const int loop = atoi(argv[2]);
  float qd[7] = {0, 0, 0, 0, 0, 0, 0};
  float q[7] = {0, 0, 0, 0, 0, 0, 0};
  float dq[7] = {0, 0, 0, 0, 0, 0, 0};
  float tau[7];
  KaIPBoardTRC board(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  if (board.flag() != 1) {
    notUsable("servo", "the arm interface");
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
  // Power off and no torque, while the handlers still stand. The stop signal
  // that ended the hold has done its work: the program ends with status 1, as
  // after every sub-command.
  session.end();
}

void jr3isa(int argc, char** argv) {
  if (argc < 3) {
    printf("jr3isa [loop]\n");
    return;
  }
  const int loop = atoi(argv[2]);
  KaForceSensorJr3ISA fs;
  if (fs.flag() != 1) return;
  streamSensor(fs, 100, loop);
}

void jr3pci(int argc, char** argv) {
  if (argc < 3) {
    printf("jr3pci [loop]\n");
    return;
  }
  const int loop = atoi(argv[2]);
  KaForceSensorJr3PCI fs(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0);
  if (fs.flag() != 1) return;
  streamSensor(fs, 100, loop);
  printf("Error count : %d\n", fs.getErrorCount());
}

void accel(int argc, char** argv) {
  if (argc < 3) {
    printf("accel [loop]\n");
    return;
  }
  const int loop = atoi(argv[2]);
  KaAccelSensorJr3PCI a;
  if (a.flag() != 1) return;
  streamSensor(a, 100, loop);
}

void fs(int argc, char** argv) {
  if (argc < 3) {
    printf("fs [loop]\n");
    return;
  }
  const int loop = atoi(argv[2]);
  KaForceSensorATI sensor;
  if (sensor.flag() != 1) {
    notUsable("fs", "the ATI force sensor");
    return;
  }
  streamSensor(sensor, 1000, loop);
}

void zebra(int argc, char** argv) {
  if (argc < 3) {
    printf("zebra [loop]\n");
    return;
  }
  const int loop = atoi(argv[2]);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printf("[dac|adc|timer|encoder|ipBoard|fs|zebra|jr3isa|jr3pci|accel|servo] [args]\n");
    return 0;
  }
  for (const Test& t : kTests) {
    if (strcmp(argv[1], t.name) == 0) {
      t.run(argc, argv);
      return 1;
    }
  }
  printf("error: unknown test: %s\n", argv[1]);
  return 1;
}
