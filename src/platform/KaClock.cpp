#include "platform/KaClock.h"

#include <errno.h>

#include <atomic>

#include "platform/KaTickSource.h"

namespace {

// The host's clocks. Linux has no settable system tick: timers expire at any
// nanosecond. A period request is granted rounded up to the clock's
// resolution, and that is what getResolution() answers from then on, so a
// timer that takes its period from the resolution ticks at the period asked.
class KaHostClock : public KaClock {
public:
  int getTime(struct timespec* now) override { return clock_gettime(CLOCK_REALTIME, now); }
  int getElapsed(struct timespec* now) override { return clock_gettime(CLOCK_MONOTONIC, now); }
  int getResolution(struct timespec* res) override {
    long granted = periodNs_.load();
    if (granted == 0) return clock_getres(CLOCK_REALTIME, res);
    res->tv_sec = granted / 1000000000L;
    res->tv_nsec = granted % 1000000000L;
    return 0;
  }
  int setPeriod(long nanoseconds) override {
    if (nanoseconds <= 0) {
      errno = EINVAL;
      return -1;
    }
    struct timespec native;
    if (clock_getres(CLOCK_REALTIME, &native) != 0) return -1;
    long step = native.tv_sec * 1000000000L + native.tv_nsec;
    if (step <= 0) step = 1;
    periodNs_.store((nanoseconds + step - 1) / step * step);
    return 0;
  }
  int sleep(const struct timespec* duration) override { return nanosleep(duration, nullptr); }

private:
  std::atomic<long> periodNs_{0};
};

KaHostClock hostClock_G;
KaClock* clock_G = &hostClock_G;

}  // namespace

KaTickSource* KaClock::newTickSource() { return kaNewHostTickSource(); }

void kaSetClock(KaClock* clock) { clock_G = clock ? clock : &hostClock_G; }

KaClock* kaClock() { return clock_G; }

KaClock* kaHostClock() { return &hostClock_G; }
