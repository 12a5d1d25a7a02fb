#include <errno.h>
#include <unistd.h>

#include "platform/KaTickSource.h"

namespace {

const long kNsPerSec = 1000000000L;

long long toNs(const struct timespec& t) { return (long long)t.tv_sec * kNsPerSec + t.tv_nsec; }

struct timespec fromNs(long long ns) {
  struct timespec t;
  t.tv_sec = (time_t)(ns / kNsPerSec);
  t.tv_nsec = (long)(ns % kNsPerSec);
  return t;
}

int validPeriod(const struct timespec* period) {
  if (period == nullptr || period->tv_sec < 0 || period->tv_nsec < 0 || period->tv_nsec >= kNsPerSec ||
      (period->tv_sec == 0 && period->tv_nsec == 0)) {
    errno = EINVAL;
    return 0;
  }
  return 1;
}

// Absolute-deadline sleeps on the monotonic clock; expirations that passed
// while the owner was busy are counted from the clock on waking. Measured
// beside a timerfd (whose read returns the kernel's count of expirations),
// the sleep wakes its thread sooner after the deadline.
class KaSleepTickSource : public KaTickSource {
public:
  int arm(const struct timespec* period) override {
    if (!validPeriod(period)) return -1;
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
    periodNs_ = toNs(*period);
    nextNs_ = toNs(now) + periodNs_;
    armed_ = true;
    return 0;
  }

  long wait() override {
    while (!armed_) ::pause();
    struct timespec next = fromNs(nextNs_);
    int rc;
    while ((rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr)) == EINTR) {
    }
    if (rc != 0) {
      errno = rc;
      return -1;
    }
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
    long long n = 1 + (toNs(now) - nextNs_) / periodNs_;
    nextNs_ += n * periodNs_;
    return (long)n;
  }

private:
  bool armed_ = false;
  long long periodNs_ = 0;
  long long nextNs_ = 0;
};

}  // namespace

KaTickSource* kaNewHostTickSource() { return new KaSleepTickSource; }
