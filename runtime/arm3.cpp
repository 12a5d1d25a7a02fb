#include "runtime/arm3.h"

#include <assert.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "KaServoRuntime.h"
#include "arm3Internal.h"
#include "driver/KaIPBoardIntf.h"
#include "platform/KaClock.h"
#include "platform/KaArmInterfaceCheck.h"
#include "safety/KaRuntimeSignals.h"

namespace {

// The run in progress: non-null exactly while the runtime runs.
KaServoRuntime* runtime_G = nullptr;

// The servo period of the last run, for WaitNextTick after a shutdown.
long idlePeriodNs_G = 0;
// Why the last run stopped when the program did not ask for it; the next
// WaitNextTick then ends the program. Null after ShutDown or before any run.
const char* unaskedStop_G = nullptr;
int exitHookRegistered_G = 0;

// The program's stop handler, and whether this run has called it.
void (*stopHandler_G)(const char* reason) = nullptr;
int stopTold_G = 0;
char stopReason_G[64];

// Tells the program, once a run, that the run stopped without its asking:
// on the servo thread, the arm already safe and every object released.
void tellStop(const char* reason) {
  if (!stopHandler_G || stopTold_G) return;
  stopTold_G = 1;
  stopHandler_G(reason);
  fflush(stdout);
}

// From the moment a run that stopped unasked gives the signal dispositions
// back until its stop handler has saved, every other signal waits: a second
// Ctrl-C must not end the program in the middle of writing its recording.
// Faults stay deliverable (blocking them would hide a crash in the handler).
class StopSignalsHeld {
public:
  StopSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
    for (int f : faults) sigdelset(&all, f);
    held_ = pthread_sigmask(SIG_BLOCK, &all, &before_) == 0;
  }
  ~StopSignalsHeld() {
    if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

private:
  sigset_t before_;
  int held_;
};

void shutDownAtExit() { ShutDown(); }

// Ends the run; reason (null: the program's own ShutDown) goes into the
// telemetry ring's final sample.
void endRun(const char* reason = nullptr) {
  if (reason) runtime_G->setEndReason(reason);
  delete runtime_G;
  runtime_G = nullptr;
}

// A run that stopped on its own leaves nothing for the program to do: it
// ends, rather than go on computing for an arm it no longer drives and
// channels that are closed.
void* endAnyway(void*) {
  struct timespec t = {1, 0};
  nanosleep(&t, nullptr);
  _exit(1);
}

void endProgram(const char* why) {
  static KaRuntimeTexts last(1);  // static: too big for a small stack
  last.start();
  last.say("servo runtime stopped (%s): the control program ends\n", why);
  last.stop(200);
  // exit() flushes what the program left in its own output buffers; a
  // standard output that nobody reads would hold it there for ever.
  pthread_t t;
  if (pthread_create(&t, nullptr, endAnyway, nullptr) == 0) pthread_detach(t);
  exit(1);
}

// A stop signal has come: the arm goes safe first, then the signal takes its
// course with the disposition the program had before InitManipulator. A
// program that survives it (its own handler returned) ends at its next tick.
void stopOnSignal() {
  // Taken: the watchdog's thread, which looks too when the loop is late,
  // then leaves it to us.
  int signo = KaRuntimeSignals::takePending();
  if (signo) {
    runtime_G->texts().say("servo stopped by signal %d\n", signo);
    snprintf(stopReason_G, sizeof(stopReason_G), "signal %d", signo);
  } else {
    snprintf(stopReason_G, sizeof(stopReason_G), "signal");
  }
  {
    // The signal raised here waits with the others until the handler has
    // saved, then takes its course.
    StopSignalsHeld held;
    endRun(stopReason_G);
    unaskedStop_G = "signal";
    if (!signo) return;
    tellStop(stopReason_G);
    raise(signo);
  }
}

}  // namespace

void InitManipulator(int rate) {
  assert(rate > 0);
  // A write past the file-size limit must fail with an error its writer
  // reports (standard output, the ring, a recording of the program), not end
  // the program at its first line or with the arm under control: SIGXFSZ
  // left at its default is ignored from now on, for the rest of the program.
  struct sigaction xfsz;
  if (sigaction(SIGXFSZ, nullptr, &xfsz) == 0 && !(xfsz.sa_flags & SA_SIGINFO) && xfsz.sa_handler == SIG_DFL)
    signal(SIGXFSZ, SIG_IGN);
  if (runtime_G) {
    printf("error: InitManipulator(): already running\n");
    return;
  }
  unaskedStop_G = nullptr;
  stopTold_G = 0;
  KaIPBoardIntf* arm = arm3NewArmInterface(rate);
  if (!arm || arm->armUsable() != 1) {
    // An arm that cannot be driven is neither powered nor servoed: without
    // its privilege the first port instruction would end the program with
    // the arm in an unknown state. The program ends before any port is
    // written for either.
    const char* why = arm ? arm->armFailure() : "the arm interface was not built";
    printf(
        "error: InitManipulator(): the arm cannot be driven: %s; nothing was powered, the control program "
        "ends\n",
        why);
    fflush(stdout);
    fprintf(stderr, "InitManipulator: arm interface unusable (%s), control program ends\n", why);
    exit(1);
  }
  if (!kaBackendTakesArmInterface(arm)) exit(2);  // a set-up it cannot drive; the backend said which
  // A sensor that did not start is said once here; the arm runs without it
  // and its functions return 0.
  if (!arm->forceSensor())
    printf(
        "InitManipulator(): no force sensor (it did not start); running without it, GetForce() returns 0\n");
  if (!arm->accelSensor())
    printf(
        "InitManipulator(): no accelerometer (it did not start); running without it, GetAccel() returns 0\n");
  const KaRuntimeConfig config = KaRuntimeConfig::fromEnvironment();
  KaPortPlan ports;
  char portsWhy[200];
  if (!config.ports(&ports, portsWhy, sizeof(portsWhy))) {
    printf("error: InitManipulator(): KA_PORT_BASE: %s; nothing was powered, the control program ends\n",
           portsWhy);
    fflush(stdout);
    delete arm;
    exit(2);
  }
  float fullScale[6];
  const int knowsFullScale = arm->jointTorqueFullScale(fullScale) == 1;
  float ceiling[6];
  char why[200];
  if (!config.torqueCeilings(knowsFullScale ? fullScale : nullptr, ceiling, why, sizeof(why))) {
    printf("error: InitManipulator(): KA_TORQUE_LIMITS: %s; nothing was powered, the control program ends\n",
           why);
    fflush(stdout);
    delete arm;
    exit(2);
  }
  if (config.torqueLimits())
    printf("InitManipulator(): torque ceilings %.1f %.1f %.1f %.1f %.1f %.1f N m (KA_TORQUE_LIMITS)\n",
           (double)ceiling[0], (double)ceiling[1], (double)ceiling[2], (double)ceiling[3], (double)ceiling[4],
           (double)ceiling[5]);
  runtime_G = new KaServoRuntime(rate, config);
  runtime_G->start(arm, ceiling);
  idlePeriodNs_G = runtime_G->periodNs();
  if (!exitHookRegistered_G) {
    atexit(shutDownAtExit);
    exitHookRegistered_G = 1;
  }
}

void ShutDown(void) {
  if (!runtime_G) return;
  endRun();
  unaskedStop_G = nullptr;
}

void WaitNextTick(void) {
  if (!runtime_G) {
    if (unaskedStop_G) endProgram(unaskedStop_G);
    if (idlePeriodNs_G > 0) {
      struct timespec t = {idlePeriodNs_G / 1000000000L, idlePeriodNs_G % 1000000000L};
      kaClock()->sleep(&t);
    }
    return;
  }
  switch (runtime_G->waitNextTick()) {
    case KaServoRuntime::KA_TICK_ON:
      return;
    case KaServoRuntime::KA_TICK_SIGNAL:
      stopOnSignal();
      return;
    case KaServoRuntime::KA_TICK_OVERRUN: {
      const int missed = runtime_G->missedTicks();
      runtime_G->texts().say("servo rate too fast!: +%d ticks\n", missed);
      snprintf(stopReason_G, sizeof(stopReason_G), "overrun (+%d ticks)", missed);
      StopSignalsHeld held;
      endRun(stopReason_G);
      unaskedStop_G = "overrun";
      tellStop(stopReason_G);
      return;
    }
    case KaServoRuntime::KA_TICK_STOPPED: {
      snprintf(stopReason_G, sizeof(stopReason_G), "%s",
               runtime_G->stopReason() ? runtime_G->stopReason() : "stopped");
      {
        StopSignalsHeld held;
        endRun(stopReason_G);
        tellStop(stopReason_G);
      }
      endProgram(stopReason_G);
    }
  }
}

float GetTime(void) { return runtime_G ? runtime_G->time() : 0.0f; }

void EncoderReset(void) {
  if (runtime_G) runtime_G->encoderReset();
}

void GetPos(float q[3]) {
  if (runtime_G) runtime_G->getPos(q, nullptr);
}

void GetPosAll(float q[3], float r[3]) {
  if (runtime_G) runtime_G->getPos(q, r);
}

void GetVel(float dq[3]) {
  if (runtime_G) runtime_G->getVel(dq, nullptr);
}

void GetVelAll(float dq[3], float dr[3]) {
  if (runtime_G) runtime_G->getVel(dq, dr);
}

void SetTorque(const float t[3]) {
  if (runtime_G) runtime_G->setTorque(t, nullptr);
}

void SetTorqueAll(const float t[3], const float u[3]) {
  if (runtime_G) runtime_G->setTorque(t, u);
}

void GetCommandedTorque(float t[3], float u[3]) {
  if (runtime_G) {
    runtime_G->commandedTorque(t, u);
    return;
  }
  for (int i = 0; i < 3; i++) {
    t[i] = 0.0f;
    if (u) u[i] = 0.0f;
  }
}

void Gripper(int close) {
  if (runtime_G) runtime_G->gripper(close);
}

int GetForceSensor(void) { return runtime_G && runtime_G->hasForceSensor(); }
int GetForce(float f[6]) { return runtime_G ? runtime_G->getForce(f) : 0; }
int ZeroForce(void) { return runtime_G ? runtime_G->zeroForce() : 0; }
int GetAccelSensor(void) { return runtime_G && runtime_G->hasAccelSensor(); }
int GetAccel(float a[6]) { return runtime_G ? runtime_G->getAccel(a) : 0; }
int ZeroAccel(void) { return runtime_G ? runtime_G->zeroAccel() : 0; }

int RecvUserMessage(char* buffer, int length) {
  if (!buffer || length < 1) return 0;
  return runtime_G ? runtime_G->recvUserMessage(buffer, length) : 0;
}

void GatherStart(int seconds, const char* name) {
  assert(name != nullptr);
  if (runtime_G) runtime_G->gatherStart(seconds, name);
}

int SetGatherMessage(float time, const float first[3], const float second[3]) {
  return runtime_G ? runtime_G->setGatherMessage(time, first, second) : 0;
}

void SetStopHandler(void (*handler)(const char* reason)) { stopHandler_G = handler; }

void ServoPrintf(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  if (runtime_G) {
    runtime_G->texts().vsay(format, args);
  } else {
    // No run: the caller is not on a tick.
    vprintf(format, args);
    fflush(stdout);
  }
  va_end(args);
}

int SetUserSignals(const float* values, int count) {
  return runtime_G ? runtime_G->setUserSignals(values, count) : 0;
}

int NameUserSignals(const char* names) { return runtime_G ? runtime_G->nameUserSignals(names) : 0; }

void HandleGatherMessage(void) {
  if (runtime_G) runtime_G->handleGatherMessage();
}

int arm3FlushTexts(int ms) { return runtime_G ? runtime_G->texts().flush(ms) : 1; }

int arm3AwaitChannels(int ms) { return runtime_G ? runtime_G->settleChannels(ms) : 1; }
