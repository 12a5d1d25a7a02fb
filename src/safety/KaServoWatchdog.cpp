#include "safety/KaServoWatchdog.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/KaRealtime.h"

namespace {

long long monotonicNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void sleepUntil(long long ns) {
  struct timespec t = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

const long long kMs = 1000000LL;

}  // namespace

KaServoWatchdog::KaServoWatchdog(long long limitNs, long long checkNs, StallHandler onStall, void* context)
    : limitNs_(limitNs),
      checkNs_(checkNs > 0 ? checkNs : kMs),
      onStall_(onStall),
      context_(context),
      ticks_(0),
      fired_(false),
      stopping_(false),
      running_(0) {}

KaServoWatchdog::~KaServoWatchdog() { stop(); }

long long KaServoWatchdog::limitFor(long long periodNs, long long defaultNs, const char* variable, int* bad) {
  if (bad) *bad = 0;
  if (variable && *variable) {
    char* end = nullptr;
    errno = 0;
    long ms = strtol(variable, &end, 10);
    if (errno == 0 && end && *end == 0 && ms >= 1 && ms <= 3600000L) {
      long long limit = ms * kMs;
      return limit < 2 * periodNs ? 2 * periodNs : limit;
    }
    if (bad) *bad = 1;
  }
  long long limit = defaultNs;
  if (limit < 3 * periodNs) limit = 3 * periodNs;
  if (limit > 2 * defaultNs) limit = 2 * periodNs > 2 * defaultNs ? 2 * periodNs : 2 * defaultNs;
  return limit;
}

int KaServoWatchdog::start() {
  if (running_) return 1;
  stopping_ = false;
  fired_ = false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, KA_SMALL_STACK_BYTES);
  running_ = pthread_create(&thread_, &attr, run, this) == 0;
  pthread_attr_destroy(&attr);
  if (!running_) return 0;
  int policy = SCHED_OTHER;
  struct sched_param param;
  memset(&param, 0, sizeof(param));
  if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy == SCHED_FIFO &&
      param.sched_priority < sched_get_priority_max(SCHED_FIFO)) {
    param.sched_priority++;
    pthread_setschedparam(thread_, SCHED_FIFO, &param);
  }
  return 1;
}

void KaServoWatchdog::stop() {
  if (!running_) return;
  stopping_ = true;
  pthread_join(thread_, nullptr);
  running_ = 0;
}

void* KaServoWatchdog::run(void* self) {
  static_cast<KaServoWatchdog*>(self)->watch();
  return nullptr;
}

void KaServoWatchdog::watch() {
  unsigned long seen = ticks_.load(std::memory_order_relaxed);
  long long lastTick = monotonicNs();
  long long wake = lastTick;
  while (!stopping_) {
    wake += checkNs_;
    sleepUntil(wake);
    long long now = monotonicNs();
    if (now - wake > limitNs_ / 2) {
      // The monitor itself was held up for half a limit: the host ran
      // neither thread, so the servo thread gets half a limit from now
      // before it is judged, and the monitor wakes on a fresh schedule.
      if (now - lastTick > limitNs_ / 2) lastTick = now - limitNs_ / 2;
      wake = now;
    }
    unsigned long ticks = ticks_.load(std::memory_order_relaxed);
    if (ticks != seen) {
      seen = ticks;
      lastTick = now;
      continue;
    }
    if (now - lastTick < limitNs_) continue;
    if (fired_) {
      onStall_(context_, now - lastTick, 0);
      continue;
    }
    fired_.store(true, std::memory_order_release);
    onStall_(context_, now - lastTick, 1);
  }
}
