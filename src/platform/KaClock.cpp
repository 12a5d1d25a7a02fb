#include "platform/KaClock.h"

#include <errno.h>

namespace {

// The host's clocks. Linux has no settable system tick: the period request
// is accepted and the resolution read back is what is in force.
class KaHostClock : public KaClock {
public:
  int getTime(struct timespec* now) override { return clock_gettime(CLOCK_REALTIME, now); }
  int getResolution(struct timespec* res) override { return clock_getres(CLOCK_REALTIME, res); }
  int setPeriod(long nanoseconds) override {
    if (nanoseconds <= 0) {
      errno = EINVAL;
      return -1;
    }
    return 0;
  }
  int sleep(const struct timespec* duration) override { return nanosleep(duration, nullptr); }
};

KaHostClock hostClock_G;
KaClock* clock_G = &hostClock_G;

}  // namespace

void kaSetClock(KaClock* clock) { clock_G = clock ? clock : &hostClock_G; }

KaClock* kaClock() { return clock_G; }
