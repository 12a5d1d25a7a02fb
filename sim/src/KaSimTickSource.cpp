/*
 * Gives periodic ticks on simulated time: arm fixes the period and first deadline, and each wait
 * moves the clock to the next deadline before pacing it.
 */
#include "sim/KaSimTickSource.h"

#include <errno.h>

#include "sim/KaSimTime.h"

KaSimTickSource::KaSimTickSource(KaSimTime& time) : time_(time), armed_(false), periodNs_(0), nextNs_(0) {}

int KaSimTickSource::arm(const struct timespec* period) {
  if (period == nullptr || period->tv_sec < 0 || period->tv_nsec < 0 || period->tv_nsec >= 1000000000L ||
      (period->tv_sec == 0 && period->tv_nsec == 0)) {
    errno = EINVAL;
    return -1;
  }
  periodNs_ = (long long)period->tv_sec * 1000000000LL + period->tv_nsec;
  nextNs_ = time_.nowNs() + periodNs_;
  armed_ = true;
  return 0;
}

long KaSimTickSource::wait() {
  if (!armed_) {
    errno = EDEADLK;
    return -1;
  }
  // An injected delay passes first, so it can make this tick late.
  const long long late = time_.takeTickDelay();
  if (late > 0) time_.advanceNs(late);
  long long now = time_.nowNs();
  long expirations = 1;
  if (now >= nextNs_) {
    // Missed ticks are reported together and the deadline stays on its grid: period 10, deadline
    // 100, time 125 gives 3 expirations and next deadline 130.
    expirations = (long)(1 + (now - nextNs_) / periodNs_);
    nextNs_ += expirations * periodNs_;
  } else {
    time_.advanceNs(nextNs_ - now);
    nextNs_ += periodNs_;
  }
  time_.pace();
  return expirations;
}
