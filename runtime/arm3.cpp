#include "runtime/arm3.h"

#include <assert.h>
#include <pthread.h>
#include <signal.h>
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

void shutDownAtExit() { ShutDown(); }

void endRun() {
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
  KaRuntimeTexts last(1);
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
  if (signo) runtime_G->texts().say("servo stopped by signal %d\n", signo);
  endRun();
  unaskedStop_G = "signal";
  if (signo) raise(signo);
}

}  // namespace

void InitManipulator(int rate) {
  assert(rate > 0);
  if (runtime_G) {
    printf("error: InitManipulator(): already running\n");
    return;
  }
  unaskedStop_G = nullptr;
  KaIPBoardIntf* arm = arm3NewArmInterface(rate);
  if (!arm || arm->flag() != 1) {
    // Nothing may be powered or servoed on an arm interface that is not
    // usable: the program ends before any port is written for either.
    printf(
        "error: InitManipulator(): the arm interface could not be built (flag %d); nothing was powered, the "
        "control program ends\n",
        arm ? arm->flag() : 0);
    fflush(stdout);
    fprintf(stderr, "InitManipulator: arm interface unusable, control program ends\n");
    exit(1);
  }
  if (!kaBackendTakesArmInterface(arm)) exit(2);  // a set-up it cannot drive; the backend said which
  runtime_G = new KaServoRuntime(rate);
  runtime_G->start(arm);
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
    case KaServoRuntime::KA_TICK_OVERRUN:
      runtime_G->texts().say("servo rate too fast!: +%d ticks\n", runtime_G->missedTicks());
      endRun();
      unaskedStop_G = "overrun";
      return;
    case KaServoRuntime::KA_TICK_STOPPED: {
      const char* why = runtime_G->stopReason() ? runtime_G->stopReason() : "stopped";
      endRun();
      endProgram(why);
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

int SetUserSignals(const float* values, int count) {
  return runtime_G ? runtime_G->telemetry().setUser(values, count) : 0;
}

int NameUserSignals(const char* names) { return runtime_G ? runtime_G->telemetry().nameUser(names) : 0; }

void HandleGatherMessage(void) {
  if (runtime_G) runtime_G->handleGatherMessage();
}

int arm3FlushTexts(int ms) { return runtime_G ? runtime_G->texts().flush(ms) : 1; }
