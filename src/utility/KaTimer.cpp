/*
 * Paces a loop with a periodic tick source and measures time from a movable zero. The constructor
 * asks the clock for the wanted period, adopts the one it reports and creates the source; start
 * arms it, and wait then blocks for the next expiry. flag_ is 1 when construction succeeded.
 */
#include "utility/KaTimer.h"

#include <stdio.h>

#include <iostream>

#include "platform/KaClock.h"
#include "platform/KaTickSource.h"
#include "utility/KaUtility.h"

namespace {
const double kMaxFrequency = 99999.99999999999;  // the largest double below 100000
const double kMinFrequency = 0.01;
}  // namespace

KaTimer::KaTimer(double frequency) : flag_(0), period_(0), startTime_(0) {
  if (frequency > kMaxFrequency) {
    frequency = kMaxFrequency;
    std::cout << "KaTimer::KaTimer():frequency = max (" << frequency << ")" << std::endl;
  } else if (frequency < kMinFrequency) {
    frequency = kMinFrequency;
    std::cout << "KaTimer::KaTimer():frequency = min (" << frequency << ")" << std::endl;
  }
  period_ = 1.0 / frequency;
  utility_.reset(new KaUtility);
  flag_ = Initialize();
}

KaTimer::~KaTimer() {
  utility_.reset();
  Quit();
}

int KaTimer::Initialize() {
  startTime_ = utility_->elapsed();
  period_ = utility_->resolution(period_);
  // resolution returns 0 on failure, and the negated test would also reject a NaN.
  if (!(period_ > 0)) return 0;
  timer_.reset(kaClock()->newTickSource());
  if (timer_ == nullptr) return Error("start()::Unable to attach timer");
  return 1;
}

int KaTimer::start() {
  struct timespec period;
  period.tv_sec = (time_t)period_;
  // The period came from a whole number of nanoseconds: round, so that the
  // binary fraction does not lose one.
  period.tv_nsec = (long)((period_ - (double)period.tv_sec) * 1e9 + 0.5);
  // Rounding can reach a full second, which tv_nsec may not hold: a fraction of 0.9999999996 s
  // becomes 1000000000 ns.
  if (period.tv_nsec >= 1000000000L) {
    period.tv_sec += 1;
    period.tv_nsec -= 1000000000L;
  }
  if (timer_ == nullptr || timer_->arm(&period) != 0) return Error("start(): Unable to set timer");
  return 1;
}

// Returns the expirations beyond the first, the periods the caller missed, so three give 2. A
// failed wait also returns 0, after a message.
int KaTimer::wait() {
  long expirations = timer_ ? timer_->wait() : -1;
  if (expirations < 1) return Error("wait()::Unable to receive a message");
  return (int)(expirations - 1);
}

double KaTimer::time() { return utility_->elapsed() - startTime_; }

double KaTimer::timeGlobal() { return utility_->time(); }

// Moves the origin of time(); timeGlobal() and the armed ticks are unaffected.
int KaTimer::zero() {
  startTime_ = utility_->elapsed();
  return 1;
}

int KaTimer::selfTest(int rounds) {
  std::cout << "KaTimer:: selfTest(): starts" << std::endl;
  if (flag_ != 1) return Error("constructor error");
  if (!start()) return Error("start error");
  for (int i = 0; i < rounds; i++) {
    printf("%d: time=%.9f\n", i, time());
    fflush(stdout);
    // volatile keeps the compiler from removing this delay, which grows with rounds.
    for (volatile long n = 1000L * rounds; n > 0; n = n - 1) {
    }
    int missed = wait();
    if (missed > 0) std::cout << "ticks skipped=" << missed << std::endl;
  }
  std::cout << "KaTimer:: selfTest(): done" << std::endl;
  return 1;
}

int KaTimer::Error(const char* text) {
  std::cout << "KaTimer:: Error(): " << text << std::endl;
  return 0;
}

int KaTimer::Quit() {
  // 0 means there was no tick source to release.
  if (timer_ == nullptr) return 0;
  timer_.reset();
  return 1;
}
