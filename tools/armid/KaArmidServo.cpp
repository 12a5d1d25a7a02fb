#include "KaArmidServo.h"

#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <stdio.h>
#include <time.h>

#include "KaArmAccess.h"
#include "KaRuntimeSignals.h"
#include "KaSafeStop.h"
#include "KaServoWatchdog.h"
#include "driver/KaIPBoardIntf.h"
#include "platform/KaRealtime.h"
#include "platform/KaStallLimit.h"
#include "utility/KaTimer.h"

std::atomic<int> KaArmidServo::tick{0};

namespace {

// Joint PD gains about the plan, those of the diagnostics program's servo
// hold on joints 2 and 3, stiffer on the wrist so that friction does not
// hold it off the plan.
const float kKp[6] = {15000, 8000, 4000, 600, 400, 400};
const float kKv[6] = {500, 350, 140, 25, 15, 15};

// The arm's stop, reachable from the signal handlers and the watchdog for
// as long as the program lives.
KaArmAccess access_G;
KaSafeStop safeStop_G;
std::atomic<bool> stalled_G{false};

void onStall(void*, long long, int first) {
  if (!first) return;
  stalled_G.store(true);
  KaRuntimeSignals::makeArmSafe();
}

}  // namespace

KaArmidServo::Result KaArmidServo::run(KaIPBoardIntf& arm, const KaArmidPlan& plan, KaArmidRecord& record,
                                       std::string& why, int* signo) {
  *signo = 0;
  record.ticks = 0;
  record.q.assign((size_t)plan.ticks * 6, 0.0f);
  record.tau.assign((size_t)plan.ticks * 6, 0.0f);
  tick.store(0);
  KaTimer timer(plan.rate);
  if (timer.flag() != 1) {
    why = "the servo timer did not start; the arm was not powered";
    return REFUSED;
  }
  // Memory locked (the plan and the record are touched already) and the
  // loop at real-time priority, as a control program's; what the host
  // refuses is said and the run goes on without it.
  access_G.reopen();
  stalled_G.store(false);
  if (!safeStop_G.capture(arm)) {
    why = "the arm's stop takes more port writes than can be prepared; the arm was not powered";
    return REFUSED;
  }
  int policy = SCHED_OTHER;
  struct sched_param before = {};
  pthread_getschedparam(pthread_self(), &policy, &before);
  kaRealtimeSetup();
  const long long period = (long long)(1e9 / plan.rate);
  int bad = 0;
  const long long limit =
      KaServoWatchdog::limitFor(period, kaDefaultStallLimitNs(), getenv("KA_SERVO_WATCHDOG_MS"), &bad);
  if (bad)
    fprintf(stderr,
            "warning: KA_SERVO_WATCHDOG_MS is not a whole number of milliseconds from 1 to 3600000; "
            "the default stall limit stands\n");
  KaServoWatchdog watchdog(limit, limit / 4 > 1000000 ? limit / 4 : 1000000, onStall, nullptr);
  KaRuntimeSignals::install(&access_G, &safeStop_G);
  float q[6], dq[6], tau[6], out[6];
  Result result = DONE;
  if (arm.powerOn() != 1) {
    why = "the arm power did not switch on";
    result = REFUSED;
  } else if (!watchdog.start() || timer.start() != 1) {
    why = "the stall watchdog or the servo timer did not start";
    result = REFUSED;
  } else {
    for (int k = 0; k < plan.ticks; k++) {
      if (KaRuntimeSignals::pending()) {
        result = SIGNAL;
        break;
      }
      if (!access_G.enter()) {
        result = STALLED;
        break;
      }
      arm.jointPosition(q);
      arm.jointVelocity(q, dq);
      const float* qd = &plan.qd[(size_t)k * 6];
      const float* dqd = &plan.dqd[(size_t)k * 6];
      const float* ff = &plan.ff[(size_t)k * 6];
      bool lost = false;
      for (int i = 0; i < 6; i++) {
        const float e = qd[i] - q[i];
        lost = lost || !(fabsf(e) < kTrackingLimit);
        tau[i] = ff[i] + kKp[i] * e + kKv[i] * (dqd[i] - dq[i]);
        out[i] = tau[i];
      }
      if (lost) {
        access_G.leave();
        result = TRACKING;
        break;
      }
      arm.jointForce(out);
      access_G.leave();
      for (int i = 0; i < 6; i++) record.q[(size_t)k * 6 + i] = q[i], record.tau[(size_t)k * 6 + i] = tau[i];
      record.ticks = k + 1;
      watchdog.tick();
      tick.store(k + 1, std::memory_order_relaxed);
      // A missed tick would leave a hole in the recording and the arm on
      // an old torque: the run stops, as a control program's does.
      const int missed = timer.wait();
      if (missed > 0) {
        result = OVERRUN;
        why = "servo rate too fast: " + std::to_string(missed) + " ticks missed; the arm was stopped";
        break;
      }
    }
  }
  watchdog.stop();
  // The whole stop while the handlers still stand: the power, then no
  // torque (unless the watchdog made the arm safe already).
  if (access_G.enter()) {
    arm.powerOff();
    float none[6] = {0, 0, 0, 0, 0, 0};
    arm.jointForce(none);
    access_G.leave();
  }
  if (stalled_G.load() && (result == DONE || result == STALLED)) {
    result = STALLED;
    why = "the servo loop stalled; the watchdog powered the arm down";
  }
  access_G.closeNow();
  kaRealtimeRelease();
  // The fit that follows is no servo loop: back to the priority it had.
  pthread_setschedparam(pthread_self(), policy, &before);
  KaRuntimeSignals::restore();
  if (result == SIGNAL || KaRuntimeSignals::pending()) {
    *signo = KaRuntimeSignals::pending();
    if (result == DONE) result = SIGNAL;
    why = "stopped by signal " + std::to_string(*signo);
  }
  if (result == TRACKING) why = "a joint fell more than 0.25 rad behind the plan; the arm was stopped";
  return result;
}
