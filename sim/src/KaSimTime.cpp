/*
 * Keeps a simulated clock that moves only when it is advanced. Sleeping and waiting for ticks both
 * end in advanceNs, which runs the registered steppers over the interval and then publishes the
 * new time. After that, pace holds the calling thread until the host's monotonic clock has caught
 * up, unless pacing is off. Once installed, the object serves as the program's clock.
 */
#include "sim/KaSimTime.h"

#include <errno.h>

#include <algorithm>

#include "sim/KaSimTickSource.h"

namespace {

long long hostNowNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

}  // namespace

KaSimTime::KaSimTime()
    : nowNs_(0),
      periodNs_(0),
      paced_(true),
      anchored_(false),
      anchorSimNs_(0),
      anchorHostNs_(0),
      tickDelayNs_(0),
      stepLock_(nullptr) {}

KaSimTime::~KaSimTime() { uninstall(); }

void KaSimTime::install() {
  anchored_ = false;
  kaSetClock(this);
}

void KaSimTime::uninstall() {
  // Another clock may have been installed since; that one is left in place.
  if (kaClock() == this) kaSetClock(nullptr);
}

bool KaSimTime::installed() const { return kaClock() == this; }

void KaSimTime::addStepper(KaSimStepper* stepper) {
  if (stepper != nullptr) steppers_.push_back(stepper);
}

void KaSimTime::removeStepper(KaSimStepper* stepper) {
  steppers_.erase(std::remove(steppers_.begin(), steppers_.end(), stepper), steppers_.end());
}

void KaSimTime::advance(double dt) {
  // Rounds to the nearest nanosecond; zero, negative and NaN steps do nothing.
  if (dt > 0) advanceNs((long long)(dt * 1e9 + 0.5));
}

void KaSimTime::advanceNs(long long dtNs) {
  if (dtNs <= 0) return;
  long long start = nowNs_.load();
  double now = start * 1e-9;
  double dt = dtNs * 1e-9;
  if (stepLock_) stepLock_->lock();
  // Steppers get the time at the start of the interval, and the new time is stored only after the
  // last of them, so one that reads the clock still sees the start.
  for (KaSimStepper* s : steppers_) s->step(now, dt);
  if (stepLock_) stepLock_->unlock();
  nowNs_.store(start + dtNs);
}

double KaSimTime::now() const { return nowNs_.load() * 1e-9; }

long long KaSimTime::nowNs() const { return nowNs_.load(); }

void KaSimTime::setPaced(bool paced) {
  paced_ = paced;
  anchored_ = false;
}

void KaSimTime::reset() {
  nowNs_.store(0);
  periodNs_ = 0;
  anchored_ = false;
}

void KaSimTime::pace() {
  if (!paced_) return;
  long long host = hostNowNs();
  long long sim = nowNs_.load();
  if (anchored_) {
    // Host time at which this simulated time is due: anchored at host 5000 and sim 1000, sim 3000
    // is due at host 7000.
    long long target = anchorHostNs_ + (sim - anchorSimNs_);
    if (target > host) {
      struct timespec t;
      t.tv_sec = (time_t)(target / 1000000000LL);
      t.tv_nsec = (long)(target % 1000000000LL);
      // The deadline is absolute, so resuming after a signal does not lengthen the sleep. The
      // anchor is kept, so late wake-ups do not add up.
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
      }
      return;
    }
  }
  // First pace, or the program fell behind real time: pace from here on.
  anchored_ = true;
  anchorSimNs_ = sim;
  anchorHostNs_ = host;
}

int KaSimTime::getTime(struct timespec* now) {
  long long ns = nowNs_.load();
  now->tv_sec = (time_t)(ns / 1000000000LL);
  now->tv_nsec = (long)(ns % 1000000000LL);
  return 0;
}

int KaSimTime::getResolution(struct timespec* res) {
  // Reports 1 ns until a period has been set.
  long ns = periodNs_ > 0 ? periodNs_ : 1;
  res->tv_sec = ns / 1000000000L;
  res->tv_nsec = ns % 1000000000L;
  return 0;
}

int KaSimTime::setPeriod(long nanoseconds) {
  if (nanoseconds <= 0) {
    errno = EINVAL;
    return -1;
  }
  periodNs_ = nanoseconds;
  return 0;
}

int KaSimTime::sleep(const struct timespec* duration) {
  if (duration == nullptr || duration->tv_sec < 0 || duration->tv_nsec < 0 ||
      duration->tv_nsec >= 1000000000L) {
    errno = EINVAL;
    return -1;
  }
  advanceNs((long long)duration->tv_sec * 1000000000LL + duration->tv_nsec);
  pace();
  return 0;
}

KaTickSource* KaSimTime::newTickSource() { return new KaSimTickSource(*this); }

KaSimTime& kaSimTime() {
  // Built on the first call, so start-up code in other source files can use it whatever the
  // initialization order.
  static KaSimTime time;
  return time;
}
