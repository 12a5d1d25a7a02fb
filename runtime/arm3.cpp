#include "runtime/arm3.h"

#include <assert.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include "arm3Internal.h"
#include "driver/KaIPBoardIntf.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaServerSocket.h"
#include "network/KaSocket.h"
#include "platform/KaClock.h"
#include "platform/KaRealtime.h"
#include "utility/KaTimer.h"

namespace {

const double kHalfPi = 1.5707963267948966;
const int kSampleFloats = 7;      // time, three and three values
const int kGatherSeconds = 90;    // the gather buffer holds this much of a recording

int servoRate = 0;
KaIPBoardIntf* hwInterface = nullptr;   // non-null exactly while the runtime runs
KaTimer* timer = nullptr;
KaServerSocket* serverUser = nullptr;
KaServerSocket* serverGather = nullptr;
KaSocket* clientUser = nullptr;     // owned by serverUser
KaSocket* clientGather = nullptr;   // owned by serverGather
KaDataInput* inUser = nullptr;
KaDataOutput* outUser = nullptr;
KaDataInput* inGather = nullptr;
KaDataOutput* outGather = nullptr;
float* gatherData = nullptr;

float jpos[6];
float jvel[6];
float tau[6];

int gatherIndex = 0;
int gatherRequest = 0;
int gatherCount = 0;
int gatherDataReadyToWrite = 0;
int gatherDataReadyToRead = 0;

// The servo period of the last run, for WaitNextTick after a shutdown.
long idlePeriodNs = 0;

volatile sig_atomic_t stopSignal = 0;
int handlersInstalled = 0;
struct sigaction oldInt;
struct sigaction oldTerm;
// Signals that end a program at once (a failed assertion, a bad access):
// the arm is made safe on the way out.
const int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
const int kFatalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
struct sigaction oldFatal[kFatalCount];
int exitHookRegistered = 0;

void onStopSignal(int signo) { stopSignal = signo; }

void restoreStopHandlers();

// The program is dying: no time to release anything, only to take the
// torque off and the power away, then die as the program would have.
void onFatalSignal(int signo) {
  restoreStopHandlers();
  if (hwInterface) {
    hwInterface->powerOff();
    for (int i = 0; i < 6; i++) tau[i] = 0.0f;
    hwInterface->jointForce(tau);
  }
  raise(signo);
}

void installStopHandlers() {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  stopSignal = 0;
  sigaction(SIGINT, &sa, &oldInt);
  sigaction(SIGTERM, &sa, &oldTerm);
  sa.sa_handler = onFatalSignal;
  sa.sa_flags = SA_NODEFER;
  for (int i = 0; i < kFatalCount; i++) sigaction(kFatalSignals[i], &sa, &oldFatal[i]);
  handlersInstalled = 1;
}

void restoreStopHandlers() {
  if (!handlersInstalled) return;
  handlersInstalled = 0;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  for (int i = 0; i < kFatalCount; i++) sigaction(kFatalSignals[i], &oldFatal[i], nullptr);
}

void shutDownAtExit() { ShutDown(); }

// Small messages go out at once: a sample must not wait for the
// acknowledgement of the one before.
void sendAtOnce(KaSocket* socket) {
  int one = 1;
  if (setsockopt(socket->socketFD(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) < 0)
    perror("InitManipulator: setsockopt() TCP_NODELAY");
}

void clearGather() {
  gatherIndex = 0;
  gatherRequest = 0;
  gatherCount = 0;
  gatherDataReadyToWrite = 0;
  gatherDataReadyToRead = 0;
}

// A stop signal has come: the arm goes safe first, then the signal takes its
// course with the disposition the program had before InitManipulator.
void stopOnSignal() {
  int signo = stopSignal;
  stopSignal = 0;
  printf("servo stopped by signal %d\n", signo);
  ShutDown();
  fflush(stdout);
  raise(signo);
}

}  // namespace

void InitManipulator(int rate) {
  assert(rate > 0);
  if (hwInterface) {
    printf("error: InitManipulator(): already running\n");
    return;
  }
  servoRate = rate;
  clearGather();
  hwInterface = arm3NewArmInterface(servoRate);

  // Both listeners are open before either companion connects: the logger
  // connects to 5300 once, right after the console has reached 5100.
  serverUser = new KaServerSocket(KA_PORT_COMMAND);
  if (serverUser->flag() != 1) perror("server: can't create serverUser error");
  serverGather = new KaServerSocket(KA_PORT_GATHER);
  if (serverGather->flag() != 1) perror("server: can't create serverGather error");

  clientUser = serverUser->accept();
  if (clientUser) {
    sendAtOnce(clientUser);
    inUser = new KaDataInput(clientUser, KA_MSG_CAPACITY);
    outUser = new KaDataOutput(clientUser, KA_MSG_CAPACITY);
  }
  clientGather = serverGather->accept();
  if (clientGather) {
    sendAtOnce(clientGather);
    inGather = new KaDataInput(clientGather, KA_MSG_CAPACITY);
    outGather = new KaDataOutput(clientGather, KA_MSG_CAPACITY);
  }

  gatherData = new float[static_cast<size_t>(servoRate) * kGatherSeconds * kSampleFloats];

  kaRealtimeSetup();
  timer = new KaTimer(static_cast<double>(servoRate));
  timer->start();
  idlePeriodNs = static_cast<long>(timer->period() * 1e9);

  hwInterface->powerOn();

  installStopHandlers();
  if (!exitHookRegistered) {
    atexit(shutDownAtExit);
    exitHookRegistered = 1;
  }
}

void ShutDown(void) {
  if (!hwInterface) return;
  restoreStopHandlers();

  hwInterface->powerOff();
  for (int i = 0; i < 6; i++) tau[i] = 0.0f;
  hwInterface->jointForce(tau);

  delete timer;
  timer = nullptr;
  delete hwInterface;
  hwInterface = nullptr;

  delete inUser;
  inUser = nullptr;
  delete outUser;
  outUser = nullptr;
  if (serverUser) {
    serverUser->close();
    delete serverUser;   // and with it clientUser
    serverUser = nullptr;
  }
  clientUser = nullptr;

  delete inGather;
  inGather = nullptr;
  delete outGather;
  outGather = nullptr;
  if (serverGather) {
    serverGather->close();
    delete serverGather;
    serverGather = nullptr;
  }
  clientGather = nullptr;

  delete[] gatherData;
  gatherData = nullptr;
  clearGather();
}

void WaitNextTick(void) {
  if (!hwInterface) {
    if (idlePeriodNs > 0) {
      struct timespec t = {idlePeriodNs / 1000000000L, idlePeriodNs % 1000000000L};
      kaClock()->sleep(&t);
    }
    return;
  }
  if (stopSignal) {
    stopOnSignal();
    return;
  }
  HandleGatherMessage();
  int missed = timer->wait();
  if (stopSignal) {
    stopOnSignal();
    return;
  }
  if (missed > 0) {
    printf("servo rate too fast!: +%d ticks\n", missed);
    ShutDown();
  }
}

float GetTime(void) { return timer ? static_cast<float>(timer->time()) : 0.0f; }

void EncoderReset(void) {
  if (hwInterface) hwInterface->zero();
}

void GetPos(float q[3]) {
  if (!hwInterface) return;
  hwInterface->jointPosition(jpos);
  q[0] = jpos[1];
  q[1] = static_cast<float>(static_cast<double>(jpos[2]) - kHalfPi);
  q[2] = jpos[4];
}

void GetPosAll(float q[3], float r[3]) {
  if (!hwInterface) return;
  GetPos(q);
  r[0] = jpos[0];
  r[1] = jpos[3];
  r[2] = jpos[5];
}

void GetVel(float dq[3]) {
  if (!hwInterface) return;
  hwInterface->jointVelocity(jpos, jvel);
  dq[0] = jvel[1];
  dq[1] = jvel[2];
  dq[2] = jvel[4];
}

void GetVelAll(float dq[3], float dr[3]) {
  if (!hwInterface) return;
  GetVel(dq);
  dr[0] = jvel[0];
  dr[1] = jvel[3];
  dr[2] = jvel[5];
}

void SetTorque(const float t[3]) {
  if (!hwInterface) return;
  tau[1] = t[0];
  tau[2] = t[1];
  tau[4] = t[2];
  tau[0] = static_cast<float>(-1600.0 * jpos[0] - 80.0 * jvel[0]);
  tau[3] = static_cast<float>(-900.0 * jpos[3] - 60.0 * jvel[3]);
  tau[5] = static_cast<float>(-400.0 * jpos[5] - 40.0 * jvel[5]);
  hwInterface->jointForce(tau);
}

void SetTorqueAll(const float t[3], const float u[3]) {
  if (!hwInterface) return;
  tau[1] = t[0];
  tau[2] = t[1];
  tau[4] = t[2];
  tau[0] = u[0];
  tau[3] = u[1];
  tau[5] = u[2];
  hwInterface->jointForce(tau);
}

void Gripper(int close) {
  if (!hwInterface) return;
  if (close == 0)
    hwInterface->handOpen();
  else
    hwInterface->handClose();
}

int GetForceSensor(void) { return hwInterface && hwInterface->forceSensor() != nullptr; }

int GetForce(float f[6]) {
  if (!hwInterface) return 0;
  float v[6];
  if (hwInterface->forceSensor(v) != 1) return 0;
  memcpy(f, v, sizeof(v));
  return 1;
}

int ZeroForce(void) { return hwInterface && hwInterface->forceSensorZero() == 1; }

int GetAccelSensor(void) { return hwInterface && hwInterface->accelSensor() != nullptr; }

int GetAccel(float a[6]) {
  if (!hwInterface) return 0;
  float v[6];
  if (hwInterface->accelSensor(v) != 1) return 0;
  memcpy(a, v, sizeof(v));
  return 1;
}

int ZeroAccel(void) { return hwInterface && hwInterface->accelSensorZero() == 1; }

int RecvUserMessage(char* buffer, int length) {
  if (!buffer || length < 1) return 0;
  if (length > KA_MSG_CAPACITY) length = KA_MSG_CAPACITY;
  if (!inUser) return 0;
  int n = inUser->ready();
  if (n < 0) return 0;
  if (inUser->type() != KA_MSG_COMMAND_LINE) {
    printf("unknow type\n");
    return 0;
  }
  if (n >= length) n = length - 1;
  if (inUser->readChar(buffer, n) != n) {
    printf("read error\n");
    n = 0;
  }
  buffer[n] = 0;
  return n;
}

void GatherStart(int seconds, const char* name) {
  assert(name != nullptr);
  if (!hwInterface) return;
  if (seconds < 1 || seconds > kGatherSeconds) {
    printf("error: GatherStart(): invalid gather duration(%d)\n", seconds);
    printf("error: %d<= duration <= %d\n", 1, kGatherSeconds);
    return;
  }
  int count = seconds * servoRate;
  int sent = -1;
  int packed = 0;
  if (outGather) {
    int action = KA_ACTION_GATHER_START;
    packed += outGather->writeInt(&action, 1);
    packed += outGather->writeInt(&count, 1);
    packed += outGather->writeChar(name, static_cast<int>(strlen(name)) + 1);
    sent = outGather->flush(KA_MSG_GATHER_ACTION);
  }
  if (sent != packed) printf("error: GatherStart(): write error\n");
  gatherIndex = 0;
  gatherRequest = 0;
  gatherCount = count;
  // A sample still held from an earlier recording must not open this one.
  gatherDataReadyToWrite = 0;
}

int SetGatherMessage(float time, const float first[3], const float second[3]) {
  if (gatherIndex >= gatherCount) {
    gatherCount = 0;
    return 0;
  }
  if (gatherIndex >= servoRate * kGatherSeconds) {
    gatherIndex = 0;
    printf("error: SetGatherMessage(): overflow\n");
    return 0;
  }
  if (gatherDataReadyToWrite == 1) return 1;
  float* row = gatherData + static_cast<size_t>(gatherIndex) * kSampleFloats;
  row[0] = time;
  row[1] = first[0];
  row[2] = first[1];
  row[3] = first[2];
  row[4] = second[0];
  row[5] = second[1];
  row[6] = second[2];
  gatherIndex++;
  gatherDataReadyToWrite = 1;
  return 1;
}

void HandleGatherMessage(void) {
  if (!hwInterface || !inGather) return;
  // One message per tick, also while a request is held: a second request
  // (one left over from a recording restarted under way) changes nothing,
  // and the end of a recording is never kept waiting behind it.
  if (inGather->ready() >= 0) {
    int action = 0;
    switch (inGather->type()) {
      case KA_MSG_GATHER_ACTION:
        inGather->readInt(&action, 1);
        if (action == KA_ACTION_GATHER_SAVED) {
          // An end that reaches us after a new recording has started belongs
          // to the one before.
          if (gatherCount == 0 || gatherIndex >= gatherCount) clearGather();
          printf("gather done!\n");
        } else {
          printf("unknown action\n");
        }
        break;
      case KA_MSG_GATHER_SAMPLE:
        gatherDataReadyToRead = 1;
        break;
      default:
        printf("unknown type\n");
        break;
    }
  }
  if (gatherDataReadyToRead == 0 || gatherDataReadyToWrite == 0) return;
  if (gatherRequest >= servoRate * kGatherSeconds) {
    gatherRequest = 0;
    printf("error: HandleGatherMessage(): overflow\n");
    return;
  }
  int packed = outGather->writeFloat(gatherData + static_cast<size_t>(gatherRequest) * kSampleFloats, kSampleFloats);
  if (outGather->flush(KA_MSG_GATHER_SAMPLE) != packed) printf("HandleGatherMessage:write error\n");
  gatherRequest++;
  gatherDataReadyToWrite = 0;
  gatherDataReadyToRead = 0;
}
