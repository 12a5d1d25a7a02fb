#include "safety/KaServoSession.h"

#include <atomic>
#include <time.h>

#include "driver/KaIPBoardIntf.h"
#include "platform/KaStallClock.h"
#include "platform/KaStallLimit.h"
#include "safety/KaRuntimeSignals.h"
#include "safety/KaSafeStop.h"
#include "safety/KaServoWatchdog.h"

namespace {

// Reached by the signal handlers at any moment, so they live as long as the
// program.
KaArmAccess access_G;
KaSafeStop safeStop_G;
// The session that has begun and not ended, or null.
std::atomic<KaServoSession*> running_G(nullptr);

const long long kDefaultCheckNs = 1000000;  // 1 ms

}  // namespace

KaServoSession::KaServoSession()
    : arm_(nullptr),
      began_(0),
      limitNs_(0),
      stallWaitedNs_(0),
      stalled_(nullptr),
      signalled_(nullptr),
      context_(nullptr) {}

KaServoSession::~KaServoSession() {
  if (began_) end();
}

KaArmAccess& KaServoSession::access() { return access_G; }

long long KaServoSession::stallLimit(long long periodNs, const char* variable, int* bad) {
  return KaServoWatchdog::limitFor(periodNs, kaDefaultStallLimitNs(), variable, bad);
}

int KaServoSession::prepare(KaIPBoardIntf* arm) {
  if (!arm || began_ || running_G.load(std::memory_order_acquire)) return 0;
  arm_ = arm;
  access_G.reopen();
  return safeStop_G.capture(*arm);
}

void KaServoSession::setReports(StallReport stalled, SignalReport signalled, void* context) {
  stalled_ = stalled;
  signalled_ = signalled;
  context_ = context;
}

int KaServoSession::begin(long long limitNs, long long checkNs) {
  if (!arm_ || began_) return -1;
  KaServoSession* none = nullptr;
  if (!running_G.compare_exchange_strong(none, this, std::memory_order_acq_rel)) return -1;
  began_ = 1;
  limitNs_ = limitNs;
  // The watchdog looks every checkNs, and takes as long to stop.
  if (checkNs <= 0) checkNs = limitNs / 4 < kDefaultCheckNs ? limitNs / 4 : kDefaultCheckNs;
  stallWaitedNs_ = 0;
  // On a simulated plant a host that holds the program up is no stall.
  watchdog_.reset(new KaServoWatchdog(limitNs, checkNs, kaPlantWaitsForProgram(), onStall, this));
  KaRuntimeSignals::install(&access_G, &safeStop_G);
  const int powered = arm_->powerOn();
  // Started last: the limit counts from the moment the arm is powered.
  watchdog_->start();
  return powered;
}

int KaServoSession::watching() const { return watchdog_ && watchdog_->running(); }

void KaServoSession::tick() {
  if (watchdog_) watchdog_->tick();
}

void KaServoSession::stopArm(const char* reason) {
  if (!arm_) return;
  access_G.forceStop();
  powerDown();
  access_G.close(reason);
}

int KaServoSession::signal() const { return KaRuntimeSignals::pending(); }

int KaServoSession::end() {
  if (!began_) return 0;
  // The handlers stay until the arm is safe: a signal that came now with its
  // own disposition back would end the program with the arm powered. One
  // that comes meanwhile is noted and handed to the caller.
  watchdog_->stop();
  // The arm is the servo thread's own again: the watchdog is gone.
  powerDown();
  KaRuntimeSignals::restore();
  const int late = KaRuntimeSignals::takePending();
  access_G.forceStop();
  access_G.close("ended");
  watchdog_.reset();
  began_ = 0;
  running_G.store(nullptr, std::memory_order_release);
  return late;
}

void KaServoSession::powerDown() {
  arm_->powerOff();
  float zero[KaSafeStop::kZeroTorques] = {0};
  arm_->jointForce(zero);
}

// The watchdog's thread, when no tick has come for the limit. The gate
// settles who drives the ports: tryStop() succeeds only between two arm
// operations of the servo thread, so the writes below never fall into the
// middle of a latch-and-read or a six-DAC write of the servo thread, and the
// servo thread, finding the gate shut, never writes a torque again. A port
// operation cannot block, so a servo thread caught inside one has only been
// descheduled and comes out as soon as it runs again; the watchdog waits for
// that rather than guess.
void KaServoSession::onStall(void* self, long long stalledNs, long long waitedNs, int first) {
  KaServoSession* s = static_cast<KaServoSession*>(self);
  if (first) {
    int took;
    while ((took = access_G.tryStop()) == 0) {
      struct timespec t = {0, 20000};
      nanosleep(&t, nullptr);
    }
    if (took == 1) {
      s->stallWaitedNs_ = waitedNs;
      s->powerDown();
      access_G.close("stall");
      if (s->stalled_) s->stalled_(s->context_, stalledNs, s->limitNs_);
    }
  }
  // A stop signal the stuck servo thread cannot act on takes its course from
  // here, the arm being safe.
  const int signo = KaRuntimeSignals::takePending();
  if (signo) {
    if (s->signalled_) s->signalled_(s->context_, signo);
    KaRuntimeSignals::takeCourse(signo);
  }
}
