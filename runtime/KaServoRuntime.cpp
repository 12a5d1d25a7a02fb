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

#include "driver/KaIPBoardIntf.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaServerSocket.h"
#include "network/KaSocket.h"
#include "platform/KaRealtime.h"
#include "safety/KaRuntimeSignals.h"
#include "safety/KaSafeStop.h"
#include "utility/KaTimer.h"

namespace {

const double kHalfPi = 1.5707963267948966;

// SetTorque holds joints 1, 4 and 6 (indexes 0, 3, 5) at angle 0 with these
// proportional-derivative gains (N*m/rad, N*m*s/rad).
const int kHeldJoint[3] = {0, 3, 5};
const double kHoldKp[3] = {1600.0, 900.0, 400.0};
const double kHoldKv[3] = {80.0, 60.0, 40.0};

// How long the end of a run waits for the watchdog, which stopped a
// stalled arm, to finish ending the ring.
const int kStallEndWaitMs = 2000;

// Small messages go out at once: a sample must not wait for the
// acknowledgement of the one before.
void sendAtOnce(KaSocket* socket) {
  int one = 1;
  if (setsockopt(socket->socketFD(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) < 0)
    perror("InitManipulator: setsockopt() TCP_NODELAY");
}

void sleepMs(int ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// The first of six torques that is not a finite number, or -1.
int firstNonFinite(const float tau[6]) {
  for (int i = 0; i < 6; i++)
    if (!isfinite(tau[i])) return i;
  return -1;
}

}  // namespace

KaServoRuntime::KaServoRuntime(int servoRate, const KaRuntimeConfig& config)
    : servoRate_(servoRate),
      config_(config),
      periodNs_(0),
      access_(KaServoSession::access()),
      clientUser_(nullptr),
      clientGather_(nullptr),
      userMore_(0),
      texts_(1),
      missed_(0),
      stallEnded_(0),
      endReason_(),
      ceiling_(),
      commanded_(),
      clampedNow_(0),
      clampedCalls_(0),
      ticks_(0),
      clampSaidTick_(-1) {
  memset(jpos_, 0, sizeof(jpos_));
  memset(jvel_, 0, sizeof(jvel_));
  memset(tau_, 0, sizeof(tau_));
  for (float& c : ceiling_) c = INFINITY;
}

void KaServoRuntime::start(KaIPBoardIntf* arm, const float ceiling[6]) {
  arm_.reset(arm);
  if (ceiling) memcpy(ceiling_, ceiling, sizeof(ceiling_));

  // Both listeners are open before either companion connects: the logger
  // connects to the gather port once, right after the console has reached
  // the command port (5300 and 5100 unless KA_PORT_BASE moves them; InitManipulator
  // has refused a base it cannot use).
  KaPortPlan ports;
  config_.ports(&ports, nullptr, 0);
  serverUser_.reset(new KaServerSocket(ports.command()));
  if (serverUser_->flag() != 1) perror("server: can't create serverUser error");
  serverGather_.reset(new KaServerSocket(ports.gather()));
  if (serverGather_->flag() != 1) perror("server: can't create serverGather error");

  // Said before each wait, so that a program started alone does not look hung.
  printf("waiting for the console user on 127.0.0.1:%d\n", ports.command());
  fflush(stdout);
  clientUser_ = serverUser_->accept();
  if (clientUser_) {
    sendAtOnce(clientUser_);
    inUser_.reset(new KaDataInput(clientUser_, KA_MSG_CAPACITY));
    outUser_.reset(new KaDataOutput(clientUser_, KA_MSG_CAPACITY));
  }
  printf("waiting for gather on 127.0.0.1:%d\n", ports.gather());
  fflush(stdout);
  clientGather_ = serverGather_->accept();
  if (clientGather_) sendAtOnce(clientGather_);

  if (!telemetry_.open(config_.telemetryName(), servoRate_))
    printf("InitManipulator(): no telemetry: the ring could not be made: %s; running without it\n",
           telemetry_.failure());
  // A fault ends the ring too: its handler, holding the arm, says so there.
  KaRuntimeSignals::setFaultHook(KaTelemetryWriter::faultHook, &telemetry_);

  // The writes that stop the arm, taken while it is still unpowered.
  if (!session_.prepare(arm_.get()))
    printf("error: InitManipulator(): the arm's stop takes more than %d port writes; the first are kept\n",
           KaSafeStop::kCapacity);

  texts_.start();
  // Both channels are watched off the servo thread, which takes what came
  // without a system call of its own (KaChannelWatcher). Its thread, like
  // the texts' writer, is made before this thread takes its real-time
  // priority.
  watcher_.reset(new KaChannelWatcher(texts_));
  watcher_->start(clientUser_, clientGather_);
  gather_.reset(new KaGatherChannel(*watcher_, servoRate_, texts_));
  kaRealtimeSetup();
  timer_.reset(new KaTimer(static_cast<double>(servoRate_)));
  periodNs_ = static_cast<long>(timer_->period() * 1e9);

  int bad = 0;
  // The default belongs to what the program drives (its backend): a real arm
  // moves on while a program is stuck, a simulated one waits for it.
  long long limit = KaServoSession::stallLimit(periodNs_, config_.watchdogMs(), &bad);
  if (bad)
    printf(
        "error: InitManipulator(): KA_SERVO_WATCHDOG_MS must be a whole number of milliseconds from 1 to "
        "3600000; the stall limit is %.1f ms\n",
        limit * 1e-6);
  long long check = periodNs_ < limit / 4 ? periodNs_ : limit / 4;
  session_.setReports(onStall, onSignalWhileStalled, this);
  // Handlers, power on, then the watchdog: the limit counts from the power.
  session_.begin(limit, check);
  if (!session_.watching()) printf("error: InitManipulator(): no stall watchdog (thread refused)\n");
  // Last: the first tick comes a whole period after this, whatever the
  // set-up above took (locking memory, a thread, the power), and time()
  // counts from here.
  timer_->zero();
  timer_->start();
}

KaServoRuntime::~KaServoRuntime() {
  // The session ends first: the arm safe, then the handlers restored. A
  // signal that comes meanwhile is noted and takes its course once the run
  // is gone.
  //
  // The ring says how the arm is left before any signal may take its
  // course (end() restores the dispositions): this thread takes the arm
  // from every other writer first, publishes the end, and end() makes the
  // power-down the final sample announces, at once. Unless a stop already
  // has the arm: after a stall the watchdog's thread ends the ring, and this
  // one waits for it to finish before closing it.
  if (access_.tryStop() != 1) {
    for (int waited = 0; !access_.closed() && waited < kStallEndWaitMs; waited++) sleepMs(1);
    const char* why = session_.stopReason();
    if (why && strcmp(why, "stall") == 0)
      for (int waited = 0; !stallEnded_.load(std::memory_order_acquire) && waited < kStallEndWaitMs; waited++)
        sleepMs(1);
  }
  endTelemetry(endReason_[0] ? endReason_ : "shut down by the program", missed_);
  KaRuntimeSignals::setFaultHook(nullptr, nullptr);  // the ring is ended: a fault has nothing to add
  telemetry_.close();
  if (clampedCalls_ > 0)
    texts_.say("torque held to its ceiling in %lld torque writes this run\n", clampedCalls_);
  const int late = session_.end();
  timer_.reset();
  arm_.reset();
  // What was handed over for the logger goes out before its socket closes.
  if (watcher_) watcher_->stop();
  inUser_.reset();
  outUser_.reset();
  if (serverUser_) serverUser_->close();
  serverUser_.reset();  // and with it clientUser_
  clientUser_ = nullptr;
  gather_.reset();
  watcher_.reset();
  if (serverGather_) serverGather_->close();
  serverGather_.reset();
  clientGather_ = nullptr;
  // What is still to be said gets a moment; a standard output nobody reads
  // does not keep the program.
  texts_.stop(200);
  if (late) raise(late);
}

// The watchdog's thread, once the session has made a stalled arm safe.
void KaServoRuntime::onStall(void* self, long long stalledNs, long long limitNs) {
  KaServoRuntime* rt = static_cast<KaServoRuntime*>(self);
  // The arm is this thread's now, for good: the ring says what it has.
  rt->endTelemetry("stall", 0);  // missed_ is the servo thread's: a stall missed no tick it counted
  // Said before the end is announced, so that the run's end, which waits
  // for it, finds the report queued and writes it out.
  rt->texts_.say("servo stalled: no tick for %.1f ms (limit %.1f ms); torque off, arm powered down\n",
                 stalledNs * 1e-6, limitNs * 1e-6);
  rt->stallEnded_.store(1, std::memory_order_release);
}

void KaServoRuntime::endTelemetry(const char* reason, int missed) {
  telemetry_.end(jpos_, jvel_, missed ? KA_TELEMETRY_OVERRUN : 0u, static_cast<uint32_t>(missed), reason);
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

// The watchdog's thread: a stop signal the stuck servo thread cannot act on
// takes its course from there, the arm being safe.
void KaServoRuntime::onSignalWhileStalled(void* self, int signo) {
  KaServoRuntime* rt = static_cast<KaServoRuntime*>(self);
  rt->texts_.say("servo stopped by signal %d\n", signo);
  rt->texts_.flush(100);
}

KaServoRuntime::TickEnd KaServoRuntime::waitNextTick() {
  if (session_.stopped()) return KA_TICK_STOPPED;
  if (session_.signal()) return KA_TICK_SIGNAL;
  handleGatherMessage();
  // This tick's torques are written: what is published once per tick goes
  // here, before the wait.
  if (access_.enter()) {
    const KaGatherQueue& recording = gather_->queue();
    telemetry_.publish(jpos_, jvel_,
                       KA_TELEMETRY_POWER | (recording.count() ? KA_TELEMETRY_RECORDING : 0u) |
                           (clampedNow_ ? KA_TELEMETRY_CLAMPED : 0u),
                       0, recording.stored(), recording.count());
    access_.leave();
  }
  clampedNow_ = 0;
  int missed = timer_->wait();
  ticks_++;
  session_.tick();
  if (session_.signal()) return KA_TICK_SIGNAL;
  if (session_.stopped()) return KA_TICK_STOPPED;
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
    session_.stopArm("torque not a number");
    endTelemetry("torque not a number", 0);  // the ring is still this thread's: it held the arm
    texts_.say(
        "error: %s(): the torque of joint %d is not a finite number (%g); torque off, arm powered down\n",
        u ? "SetTorqueAll" : "SetTorque", bad + 1, static_cast<double>(tau_[bad]));
    return;
  }
  clampToCeilings(u ? "SetTorqueAll" : "SetTorque");
  telemetry_.setTorque(tau_);  // as commanded to the arm: jointForce converts tau_ in place
  memcpy(commanded_, tau_, sizeof(commanded_));
  arm_->jointForce(tau_);
  access_.leave();
}

void KaServoRuntime::commandedTorque(float t[3], float u[3]) const {
  // After any stop the arm has zero torque, whatever was written before.
  static const float kNone[6] = {0, 0, 0, 0, 0, 0};
  const float* c = session_.stopped() ? kNone : commanded_;
  t[0] = c[1];
  t[1] = c[2];
  t[2] = c[4];
  if (u) {
    u[0] = c[0];
    u[1] = c[3];
    u[2] = c[5];
  }
}

void KaServoRuntime::clampToCeilings(const char* caller) {
  unsigned held = 0;
  int worst = -1;
  float worstAsked = 0.0f;
  for (int k = 0; k < 6; k++) {
    const float asked = tau_[k];
    if (asked > ceiling_[k])
      tau_[k] = ceiling_[k];
    else if (asked < -ceiling_[k])
      tau_[k] = -ceiling_[k];
    else
      continue;
    held |= 1u << k;
    if (worst < 0 || fabsf(asked) / ceiling_[k] > fabsf(worstAsked) / ceiling_[worst]) {
      worst = k;
      worstAsked = asked;
    }
  }
  if (!held) return;
  clampedNow_ |= held;
  clampedCalls_++;
  // One line a second at most: a law that saturates for good must not fill
  // the texts.
  if (clampSaidTick_ >= 0 && ticks_ - clampSaidTick_ < servoRate_) return;
  texts_.say(
      "%s(): torque held to its ceiling: joint %d asked %.1f N m, ceiling %.1f N m (%lld torque writes held "
      "so far)\n",
      caller, worst + 1, static_cast<double>(worstAsked), static_cast<double>(ceiling_[worst]),
      clampedCalls_);
  clampSaidTick_ = ticks_;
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
  // Read only when the channels' thread saw something arrive (its flag,
  // cleared before the read so that a line arriving meanwhile raises it
  // again), or when the reader still holds what an earlier read took.
  if (!userMore_ && !watcher_->takeUser()) return 0;
  int n = inUser_->ready();
  userMore_ = inUser_->pending();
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

void KaServoRuntime::handleGatherMessage() {
  // Without the channels' thread, this thread does its socket work.
  const int pumped = !watcher_->running();
  if (pumped) watcher_->pump();
  gather_->serve();
  if (pumped) watcher_->pump();
}
