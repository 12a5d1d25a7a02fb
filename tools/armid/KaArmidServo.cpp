#include "KaArmidServo.h"

#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "driver/KaIPBoardIntf.h"
#include "platform/KaRealtime.h"
#include "safety/KaServoSession.h"
#include "utility/KaTimer.h"

std::atomic<int> KaArmidServo::tick{0};

namespace {

// Joint PD gains about the plan: stiff, so that where a joint changes
// direction its stiction holds it only briefly.
const float kKp[6] = {15000, 8000, 4000, 600, 400, 400};
const float kKv[6] = {500, 350, 140, 25, 15, 15};

// What the watchdog's thread saw when it stopped a stalled loop: how long no
// tick had come and the limit, ns. Written there (stores only), read once
// the session has ended.
std::atomic<long long> stalledNs_G{0};
std::atomic<long long> stallLimitNs_G{0};

void noteStall(void*, long long stalledNs, long long limitNs) {
  stalledNs_G.store(stalledNs);
  stallLimitNs_G.store(limitNs);
}

// Why someone other than the loop stopped the arm, from the reason its gate
// was closed with.
std::string stopWhy(const char* reason) {
  const std::string r = reason ? reason : "";
  if (r == "stall") {
    char text[200];
    snprintf(text, sizeof text,
             "the servo loop stalled (no tick for %.0f ms, limit %.0f ms): the watchdog stopped the arm",
             stalledNs_G.load() / 1e6, stallLimitNs_G.load() / 1e6);
    return text;
  }
  if (r == "fatal signal") return "a fatal signal stopped the arm";
  return "the arm was stopped (" + (r.empty() ? std::string("no reason given") : r) + ")";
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
  KaServoSession session;
  stalledNs_G.store(0);
  stallLimitNs_G.store(0);
  session.setReports(noteStall, nullptr, nullptr);
  if (!session.prepare(&arm)) {
    why = "the arm's stop takes more port writes than can be prepared; the arm was not powered";
    return REFUSED;
  }
  int bad = 0;
  const long long limit =
      KaServoSession::stallLimit((long long)(1e9 / plan.rate), getenv("KA_SERVO_WATCHDOG_MS"), &bad);
  if (bad)
    fprintf(stderr,
            "warning: KA_SERVO_WATCHDOG_MS is not a whole number of milliseconds from 1 to 3600000; "
            "the default stall limit stands\n");
  // Memory locked (the plan and the record are touched already) and the
  // loop at real-time priority, as a control program's; what the host
  // refuses is said and the run goes on without it. The fit that follows
  // gets the priority back that the program had.
  int policy = SCHED_OTHER;
  struct sched_param before = {};
  pthread_getschedparam(pthread_self(), &policy, &before);
  kaRealtimeSetup();

  float q[6], dq[6], tau[6], out[6];
  Result result = DONE;
  if (session.begin(limit, 0) != 1) {
    why = "the arm power did not switch on";
    result = REFUSED;
  } else if (!session.watching() || timer.start() != 1) {
    why = "the stall watchdog or the servo timer did not start";
    result = REFUSED;
  } else {
    for (int k = 0; k < plan.ticks; k++) {
      if (session.signal()) {
        result = SIGNAL;
        break;
      }
      if (!session.enter()) {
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
        session.stopArm("tracking");
        result = TRACKING;
        break;
      }
      arm.jointForce(out);
      session.leave();
      for (int i = 0; i < 6; i++) record.q[(size_t)k * 6 + i] = q[i], record.tau[(size_t)k * 6 + i] = tau[i];
      record.ticks = k + 1;
      tick.store(k + 1, std::memory_order_relaxed);
      // A missed tick would leave a hole in the recording and the arm on
      // an old torque: the run stops, as a control program's does.
      const int missed = timer.wait();
      session.tick();
      if (missed > 0) {
        result = OVERRUN;
        why = "servo rate too fast: " + std::to_string(missed) + " ticks missed; the arm was stopped";
        break;
      }
    }
  }
  // A stop someone else made: its reason is read once the session has
  // ended, which waits for a stop under way. (enter() fails as soon as the
  // watchdog takes the arm, before it has made its writes and published its
  // reason: read then, there was none yet.) The gate keeps the first reason
  // it was closed with; end()'s own is "ended".
  const bool stoppedByOther = result == STALLED || (result == DONE && session.access().stopped());
  *signo = session.end();
  const char* reason = session.stopReason();
  if (stoppedByOther || (result == DONE && reason && strcmp(reason, "ended") != 0)) {
    why = stopWhy(reason);
    if (result == DONE) result = STALLED;
  }
  kaRealtimeRelease();
  pthread_setschedparam(pthread_self(), policy, &before);
  if (*signo) {
    if (result == DONE || result == SIGNAL) result = SIGNAL;
    why = "stopped by signal " + std::to_string(*signo);
  }
  if (result == TRACKING) why = "a joint fell more than 0.25 rad behind the plan; the arm was stopped";
  return result;
}
