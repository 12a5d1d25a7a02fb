#include <errno.h>
#include <stdint.h>
#include <sys/timerfd.h>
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
// while the owner was busy are counted from the clock on waking.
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

// A timerfd: the kernel counts expirations and a read takes the count.
class KaTimerfdTickSource : public KaTickSource {
public:
  explicit KaTimerfdTickSource(int fd) : fd_(fd) {}
  ~KaTimerfdTickSource() override { close(fd_); }

  int arm(const struct timespec* period) override {
    if (!validPeriod(period)) return -1;
    struct itimerspec spec;
    spec.it_value = *period;
    spec.it_interval = *period;
    return timerfd_settime(fd_, 0, &spec, nullptr);
  }

  long wait() override {
    uint64_t expirations = 0;
    ssize_t got;
    while ((got = read(fd_, &expirations, sizeof expirations)) < 0 && errno == EINTR) {
    }
    if (got != (ssize_t)sizeof expirations) {
      if (got >= 0) errno = EIO;
      return -1;
    }
    return (long)expirations;
  }

private:
  int fd_;
};

}  // namespace

int kaHostTickKind_G = 0;  // temporary: 0 sleeps, 1 timerfd

KaTickSource* kaNewHostTickSource() {
  if (kaHostTickKind_G == 0) return new KaSleepTickSource;
  int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (fd < 0) return nullptr;
  return new KaTimerfdTickSource(fd);
}
