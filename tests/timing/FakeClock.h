#ifndef KA_TIMING_FAKE_CLOCK_H
#define KA_TIMING_FAKE_CLOCK_H

#include <errno.h>

#include <deque>
#include <vector>

#include "platform/KaClock.h"
#include "platform/KaTickSource.h"

// A clock that a test drives by hand: it grants a chosen resolution, reads a
// chosen time, records period requests, sleeps and arms, and hands out tick
// sources whose waits return scripted expiration counts.
class FakeClock : public KaClock {
public:
  struct Source : public KaTickSource {
    explicit Source(FakeClock& c) : clock(c) {}
    int arm(const struct timespec* period) override {
      clock.arms.push_back(*period);
      if (clock.failArm) {
        errno = EINVAL;
        return -1;
      }
      return 0;
    }
    long wait() override {
      if (clock.expirations.empty()) {
        errno = EINTR;
        return -1;
      }
      long n = clock.expirations.front();
      clock.expirations.pop_front();
      return n;
    }
    FakeClock& clock;
  };

  FakeClock() { kaSetClock(this); }
  ~FakeClock() override { kaSetClock(nullptr); }

  int getTime(struct timespec* t) override {
    if (failTime) {
      errno = EINVAL;
      return -1;
    }
    *t = now;
    return 0;
  }
  int getResolution(struct timespec* res) override {
    if (failResolution) {
      errno = EINVAL;
      return -1;
    }
    *res = granted;
    return 0;
  }
  int setPeriod(long ns) override {
    requests.push_back(ns);
    if (failPeriod) {
      errno = EPERM;
      return -1;
    }
    if (grantAsked) granted = {ns / 1000000000L, ns % 1000000000L};
    return 0;
  }
  int sleep(const struct timespec* d) override {
    sleeps.push_back(*d);
    if (d->tv_sec < 0 || d->tv_nsec < 0) {
      errno = EINVAL;
      return -1;
    }
    return 0;
  }
  KaTickSource* newTickSource() override {
    sourcesMade++;
    if (refuseSource) {
      errno = EAGAIN;
      return nullptr;
    }
    return new Source(*this);
  }

  struct timespec now = {100, 0};
  struct timespec granted = {0, 1};
  bool grantAsked = true;  // grant every request as asked; false keeps `granted`
  bool failTime = false, failResolution = false, failPeriod = false, failArm = false, refuseSource = false;
  std::vector<long> requests;
  std::vector<struct timespec> sleeps, arms;
  std::deque<long> expirations;
  int sourcesMade = 0;
};

#endif
