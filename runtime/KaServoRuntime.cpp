#include "KaServoRuntime.h"

#include <math.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include "KaRuntimeSignals.h"
#include "KaSafeStop.h"
#include "driver/KaIPBoardIntf.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaServerSocket.h"
#include "network/KaSocket.h"
#include "platform/KaRealtime.h"
#include "platform/KaStallLimit.h"
#include "utility/KaTimer.h"

namespace {

const double kHalfPi = 1.5707963267948966;

// SetTorque holds joints 1, 4 and 6 (indexes 0, 3, 5) at angle 0 with these
// proportional-derivative gains (N*m/rad, N*m*s/rad).
const int kHeldJoint[3] = {0, 3, 5};
const double kHoldKp[3] = {1600.0, 900.0, 400.0};
const double kHoldKv[3] = {80.0, 60.0, 40.0};

// Small messages go out at once: a sample must not wait for the
// acknowledgement of the one before.
void sendAtOnce(KaSocket* socket) {
  int one = 1;
  if (setsockopt(socket->socketFD(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) < 0)
    perror("InitManipulator: setsockopt() TCP_NODELAY");
}

// The first of six torques that is not a finite number, or -1.
int firstNonFinite(const float tau[6]) {
  for (int i = 0; i < 6; i++)
    if (!isfinite(tau[i])) return i;
  return -1;
}

}  // namespace

KaServoRuntime::KaServoRuntime(int servoRate, const KaRuntimeConfig& config, KaArmAccess& access,
                               KaSafeStop& safeStop)
    : servoRate_(servoRate),
      config_(config),
      periodNs_(0),
      access_(access),
      safeStop_(safeStop),
      clientUser_(nullptr),
      clientGather_(nullptr),
      texts_(1),
      stopReason_(nullptr),
      missed_(0),
      endReason_() {
  memset(jpos_, 0, sizeof(jpos_));
  memset(jvel_, 0, sizeof(jvel_));
  memset(tau_, 0, sizeof(tau_));
}

void KaServoRuntime::start(KaIPBoardIntf* arm) {
  arm_.reset(arm);
  access_.reopen();

  // Both listeners are open before either companion connects: the logger
  // connects to 5300 once, right after the console has reached 5100.
  serverUser_.reset(new KaServerSocket(KA_PORT_COMMAND));
  if (serverUser_->flag() != 1) perror("server: can't create serverUser error");
  serverGather_.reset(new KaServerSocket(KA_PORT_GATHER));
  if (serverGather_->flag() != 1) perror("server: can't create serverGather error");

  clientUser_ = serverUser_->accept();
  if (clientUser_) {
    sendAtOnce(clientUser_);
    inUser_.reset(new KaDataInput(clientUser_, KA_MSG_CAPACITY));
    outUser_.reset(new KaDataOutput(clientUser_, KA_MSG_CAPACITY));
  }
  clientGather_ = serverGather_->accept();
  if (clientGather_) sendAtOnce(clientGather_);
  gather_.reset(new KaGatherChannel(clientGather_, servoRate_, texts_));
  // A write past the file-size limit must fail with an error its writer
  // reports (the ring below, a recording of the program), not end the
  // program with the arm under control: SIGXFSZ left at its default is
  // ignored from now on, for the rest of the program.
  struct sigaction xfsz;
  if (sigaction(SIGXFSZ, nullptr, &xfsz) == 0 && !(xfsz.sa_flags & SA_SIGINFO) && xfsz.sa_handler == SIG_DFL)
    signal(SIGXFSZ, SIG_IGN);
  if (!telemetry_.open(config_.telemetryName(), servoRate_))
    printf("InitManipulator(): no telemetry: the ring could not be made (see above); running without it\n");

  // The writes that stop the arm, taken while it is still unpowered.
  if (!safeStop_.capture(*arm_))
    printf("error: InitManipulator(): the arm's stop takes more than %d port writes; the first are kept\n",
           KaSafeStop::kCapacity);

  texts_.start();
  kaRealtimeSetup();
  timer_.reset(new KaTimer(static_cast<double>(servoRate_)));
  timer_->start();
  periodNs_ = static_cast<long>(timer_->period() * 1e9);

  int bad = 0;
  // The default belongs to what the program drives (its backend): a real arm
  // moves on while a program is stuck, a simulated one waits for it.
  long long limit =
      KaServoWatchdog::limitFor(periodNs_, kaDefaultStallLimitNs(), config_.watchdogMs(), &bad);
  if (bad)
    printf(
        "error: InitManipulator(): KA_SERVO_WATCHDOG_MS must be a whole number of milliseconds from 1 to "
        "3600000; the stall limit is %.1f ms\n",
        limit * 1e-6);
  long long check = periodNs_ < limit / 4 ? periodNs_ : limit / 4;
  watchdog_.reset(new KaServoWatchdog(limit, check, onStall, this));

  KaRuntimeSignals::install(&access_, &safeStop_);
  arm_->powerOn();
  // Started last: the limit counts from the moment the arm is powered.
  if (!watchdog_->start()) printf("error: InitManipulator(): no stall watchdog (thread refused)\n");
}

KaServoRuntime::~KaServoRuntime() {
  // The handlers stay until the arm is safe: a signal that came now with its
  // own disposition back would end the program with the arm powered. One
  // that comes meanwhile is noted and takes its course once the run is gone.
  if (watchdog_) watchdog_->stop();
  if (arm_) {
    // The arm is the runtime's own again: the watchdog is gone and this is
    // the servo thread.
    powerDown();
  }
  // The ring says what the arm now has before any signal may take its
  // course: a stop signal restored below ends the program at once.
  endTelemetry(endReason_[0] ? endReason_ : "shut down by the program");
  telemetry_.close();
  KaRuntimeSignals::restore();
  const int late = KaRuntimeSignals::pending();
  KaRuntimeSignals::clearPending();
  access_.closeNow();
  timer_.reset();
  arm_.reset();
  inUser_.reset();
  outUser_.reset();
  if (serverUser_) serverUser_->close();
  serverUser_.reset();  // and with it clientUser_
  clientUser_ = nullptr;
  gather_.reset();
  if (serverGather_) serverGather_->close();
  serverGather_.reset();
  clientGather_ = nullptr;
  // What is still to be said gets a moment; a standard output nobody reads
  // does not keep the program.
  texts_.stop(200);
  if (late) raise(late);
}

// The monitor thread, when no tick has come for the limit. The arm access
// settles who drives the ports: tryClose() succeeds only between two arm
// operations of the servo thread, so the writes below never fall into the
// middle of a latch-and-read or a six-DAC write of the servo thread, and the
// servo thread, finding the access closed, never writes a torque again. A
// port operation cannot block, so a servo thread caught inside one has only
// been descheduled and comes out as soon as it runs again; the monitor waits
// for that rather than guess.
void KaServoRuntime::onStall(void* self, long long stalledNs, int first) {
  KaServoRuntime* rt = static_cast<KaServoRuntime*>(self);
  if (first) {
    int closed;
    while ((closed = rt->access_.tryClose()) == 0) {
      struct timespec t = {0, 20000};
      nanosleep(&t, nullptr);
    }
    if (closed == 1) {
      rt->stopReason_ = "stall";
      rt->powerDown();
      rt->endTelemetry("stall");
      rt->texts_.say("servo stalled: no tick for %.1f ms (limit %.1f ms); torque off, arm powered down\n",
                     stalledNs * 1e-6, rt->watchdog_->limitNs() * 1e-6);
    }
  }
  // A stop signal the stuck servo thread cannot act on takes its course from
  // here, the arm being safe.
  int signo = KaRuntimeSignals::pending();
  if (signo) {
    KaRuntimeSignals::clearPending();
    rt->texts_.say("servo stopped by signal %d\n", signo);
    rt->texts_.flush(100);
    KaRuntimeSignals::takeCourse(signo);
  }
}

void KaServoRuntime::stopArm(const char* reason) {
  stopReason_ = reason;
  powerDown();
  access_.closeNow();
}

void KaServoRuntime::endTelemetry(const char* reason) {
  telemetry_.end(jpos_, jvel_, missed_ ? KA_TELEMETRY_OVERRUN : 0u, static_cast<uint32_t>(missed_), reason);
}

void KaServoRuntime::setEndReason(const char* reason) {
  snprintf(endReason_, sizeof(endReason_), "%s", reason ? reason : "");
}

int KaServoRuntime::setUserSignals(const float* values, int count) {
  if (!access_.enter()) return 0;
  const int n = telemetry_.setUser(values, count);
  access_.leave();
  return n;
}

int KaServoRuntime::nameUserSignals(const char* names) {
  if (!access_.enter()) return 0;
  const int ok = telemetry_.nameUser(names);
  access_.leave();
  return ok;
}

// The same writes, in the same order, as the stop KaSafeStop prepares.
void KaServoRuntime::powerDown() {
  arm_->powerOff();
  float zero[6] = {0, 0, 0, 0, 0, 0};
  arm_->jointForce(zero);
}

KaServoRuntime::TickEnd KaServoRuntime::waitNextTick() {
  if (access_.closed()) return KA_TICK_STOPPED;
  if (KaRuntimeSignals::pending()) return KA_TICK_SIGNAL;
  handleGatherMessage();
  // This tick's torques are written: what is published once per tick goes
  // here, before the wait.
  if (access_.enter()) {
    const KaGatherQueue& recording = gather_->queue();
    telemetry_.publish(jpos_, jvel_, KA_TELEMETRY_POWER | (recording.count() ? KA_TELEMETRY_RECORDING : 0u), 0,
                       recording.stored(), recording.count());
    access_.leave();
  }
  int missed = timer_->wait();
  watchdog_->tick();
  if (KaRuntimeSignals::pending()) return KA_TICK_SIGNAL;
  if (access_.closed()) return KA_TICK_STOPPED;
  if (missed > 0) {
    missed_ = missed;
    return KA_TICK_OVERRUN;
  }
  return KA_TICK_ON;
}

float KaServoRuntime::time() { return static_cast<float>(timer_->time()); }

void KaServoRuntime::encoderReset() {
  if (!access_.enter()) return;
  arm_->zero();
  access_.leave();
}

void KaServoRuntime::getPos(float q[3], float r[3]) {
  if (!access_.enter()) return;
  arm_->jointPosition(jpos_);
  access_.leave();
  q[0] = jpos_[1];
  q[1] = static_cast<float>(static_cast<double>(jpos_[2]) - kHalfPi);
  q[2] = jpos_[4];
  if (r) {
    r[0] = jpos_[0];
    r[1] = jpos_[3];
    r[2] = jpos_[5];
  }
}

void KaServoRuntime::getVel(float dq[3], float dr[3]) {
  if (!access_.enter()) return;
  arm_->jointVelocity(jpos_, jvel_);
  access_.leave();
  dq[0] = jvel_[1];
  dq[1] = jvel_[2];
  dq[2] = jvel_[4];
  if (dr) {
    dr[0] = jvel_[0];
    dr[1] = jvel_[3];
    dr[2] = jvel_[5];
  }
}

void KaServoRuntime::setTorque(const float t[3], const float u[3]) {
  if (!access_.enter()) return;
  tau_[1] = t[0];
  tau_[2] = t[1];
  tau_[4] = t[2];
  if (u) {
    tau_[0] = u[0];
    tau_[3] = u[1];
    tau_[5] = u[2];
  } else {
    for (int k = 0; k < 3; k++) {
      const int j = kHeldJoint[k];
      tau_[j] = static_cast<float>(-kHoldKp[k] * jpos_[j] - kHoldKv[k] * jvel_[j]);
    }
  }
  int bad = firstNonFinite(tau_);
  if (bad >= 0) {
    // The board would turn it into 0 V and the joint would fall: a fault.
    stopArm("torque not a number");
    endTelemetry("torque not a number");  // the ring is still this thread's: it held the access
    texts_.say(
        "error: %s(): the torque of joint %d is not a finite number (%g); torque off, arm powered down\n",
        u ? "SetTorqueAll" : "SetTorque", bad + 1, static_cast<double>(tau_[bad]));
    return;
  }
  telemetry_.setTorque(tau_);  // as commanded: jointForce converts tau_ in place
  arm_->jointForce(tau_);
  access_.leave();
}

void KaServoRuntime::gripper(int close) {
  if (!access_.enter()) return;
  if (close == 0)
    arm_->handOpen();
  else
    arm_->handClose();
  access_.leave();
}

int KaServoRuntime::hasForceSensor() { return arm_->forceSensor() != nullptr; }
int KaServoRuntime::hasAccelSensor() { return arm_->accelSensor() != nullptr; }

int KaServoRuntime::getForce(float f[6]) {
  if (!access_.enter()) return 0;
  float v[6];
  int ok = arm_->forceSensor(v) == 1;
  if (ok) telemetry_.setForce(v);
  access_.leave();
  if (ok) memcpy(f, v, sizeof(v));
  return ok;
}

int KaServoRuntime::zeroForce() {
  if (!access_.enter()) return 0;
  int ok = arm_->forceSensorZero() == 1;
  access_.leave();
  return ok;
}

int KaServoRuntime::getAccel(float a[6]) {
  if (!access_.enter()) return 0;
  float v[6];
  int ok = arm_->accelSensor(v) == 1;
  if (ok) telemetry_.setAccel(v);
  access_.leave();
  if (ok) memcpy(a, v, sizeof(v));
  return ok;
}

int KaServoRuntime::zeroAccel() {
  if (!access_.enter()) return 0;
  int ok = arm_->accelSensorZero() == 1;
  access_.leave();
  return ok;
}

int KaServoRuntime::recvUserMessage(char* buffer, int length) {
  if (length > KA_MSG_CAPACITY) length = KA_MSG_CAPACITY;
  if (!inUser_) return 0;
  int n = inUser_->ready();
  if (n < 0) return 0;
  if (inUser_->type() != KA_MSG_COMMAND_LINE) {
    texts_.say("unknow type\n");
    return 0;
  }
  if (n >= length) n = length - 1;
  if (inUser_->readChar(buffer, n) != n) {
    texts_.say("read error\n");
    n = 0;
  }
  buffer[n] = 0;
  return n;
}

void KaServoRuntime::gatherStart(int seconds, const char* name) { gather_->start(seconds, name); }

int KaServoRuntime::setGatherMessage(float time, const float first[3], const float second[3]) {
  return gather_->offer(time, first, second);
}

void KaServoRuntime::handleGatherMessage() { gather_->serve(); }
