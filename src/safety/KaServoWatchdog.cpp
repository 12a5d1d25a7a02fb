/*
 * Runs a thread that calls a stall handler once the watched thread has gone too long without a
 * tick. start() must be called on the thread to be watched, because it opens the caller's own
 * scheduler figures before launching the watcher. At each check the watcher gathers a look in
 * see() and judge_ decides. Waits for a CPU that cannot be measured count against the limit like
 * other time.
 */
#include "safety/KaServoWatchdog.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/KaRealtime.h"

namespace {

long long monotonicNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The deadline is absolute, so a sleep cut short by a signal resumes towards the same moment
// instead of starting over.
void sleepUntil(long long ns) {
  struct timespec t = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

const long long kMs = 1000000LL;

// A /proc file read whole into text (NUL-terminated); 0 when it could not be.
int readWhole(int fd, char* text, int size) {
  if (fd < 0) return 0;
  // Reading at offset 0 each time lets one open descriptor deliver fresh figures at every look;
  // one byte is left for the NUL.
  ssize_t n = pread(fd, text, size - 1, 0);
  if (n <= 0) return 0;
  text[n] = 0;
  return 1;
}

// schedstat: "<ns run on a CPU> <ns waited on a runqueue> <slices run>".
int parseSchedstat(const char* text, long long* runNs, long long* waitedNs) {
  char* end = nullptr;
  *runNs = strtoll(text, &end, 10);
  if (end == text) return 0;
  const char* next = end;
  *waitedNs = strtoll(next, &end, 10);
  return end != next && *runNs >= 0 && *waitedNs >= 0;
}

// stat: "<tid> (<name>) <state> ...": the name may hold anything, even ')'.
int parseRunnable(const char* text, int* runnable) {
  // The last ')' ends the name: in "7 (a) R) S 1" the state is S, not R.
  const char* close = strrchr(text, ')');
  if (!close || close[1] != ' ' || close[2] == 0) return 0;
  *runnable = close[2] == 'R';
  return 1;
}

}  // namespace

KaServoWatchdog::KaServoWatchdog(long long limitNs, long long checkNs, int forgiveWaiting,
                                 StallHandler onStall, void* context)
    : limitNs_(limitNs),
      checkNs_(checkNs > 0 ? checkNs : kMs),
      forgiveWaiting_(forgiveWaiting ? 1 : 0),
      forgiving_(0),
      onStall_(onStall),
      context_(context),
      judge_(limitNs, 0),
      schedstatFd_(-1),
      statFd_(-1),
      cpuClock_(CLOCK_MONOTONIC),
      ticks_(0),
      fired_(false),
      stopping_(false),
      running_(0) {}

KaServoWatchdog::~KaServoWatchdog() {
  // The thread must be joined first, since it reads the descriptors closed next.
  stop();
  closeThread();
}

// A whole number of milliseconds from 1 to 3600000 in variable wins, but is raised to two periods:
// "5" with a 4 ms period gives 8 ms. Other non-empty text sets bad and falls back to the default.
// That is raised to three periods, then capped at twice the default or two periods, whichever is
// larger: with a 20 ms default, periods of 10, 15 and 25 ms give 30, 40 and 50 ms.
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

void KaServoWatchdog::closeThread() {
  if (schedstatFd_ >= 0) close(schedstatFd_);
  if (statFd_ >= 0) close(statFd_);
  schedstatFd_ = statFd_ = -1;
  forgiving_ = 0;
}

int KaServoWatchdog::openThread() {
  const long tid = syscall(SYS_gettid);
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/task/%ld/schedstat", tid);
  schedstatFd_ = open(path, O_RDONLY | O_CLOEXEC);
  snprintf(path, sizeof(path), "/proc/self/task/%ld/stat", tid);
  statFd_ = open(path, O_RDONLY | O_CLOEXEC);
  const char* why = nullptr;
  char text[512];
  long long runNs = 0, waitedNs = 0;
  int runnable = 0;
  if (schedstatFd_ < 0 || statFd_ < 0) {
    why = "no /proc/self/task/TID/schedstat or stat";
  } else if (!readWhole(schedstatFd_, text, sizeof(text)) || !parseSchedstat(text, &runNs, &waitedNs) ||
             !readWhole(statFd_, text, sizeof(text)) || !parseRunnable(text, &runnable)) {
    why = "its schedstat or stat unreadable";
  } else if (runNs == 0) {
    why = "the kernel keeps no scheduling figures";  // "0 0 0" for a thread that has run
  } else if (pthread_getcpuclockid(pthread_self(), &cpuClock_) != 0) {
    why = "no CPU-time clock";
  }
  if (why) {
    closeThread();
    static std::atomic<bool> said(false);
    if (!said.exchange(true))
      printf(
          "stall watchdog: the servo thread's waits for a CPU cannot be read (%s): "
          "a host that holds the program up for the stall limit stops it\n",
          why);
    return 0;
  }
  forgiving_ = 1;
  return 1;
}

void KaServoWatchdog::see(KaStallJudge::Look* look) {
  look->nowNs = monotonicNs();
  look->ticks = ticks_.load(std::memory_order_relaxed);
  // known stays 0 on an early return, and a judge that was forgiving waits then stops doing so
  // until the next start().
  look->known = 0;
  look->cpuNs = 0;
  look->waitedNs = 0;
  look->runnable = 0;
  if (!forgiving_ || !judge_.forgiving()) return;
  char text[512];
  long long runNs = 0;
  struct timespec cpu;
  if (!readWhole(schedstatFd_, text, sizeof(text)) || !parseSchedstat(text, &runNs, &look->waitedNs) ||
      !readWhole(statFd_, text, sizeof(text)) || !parseRunnable(text, &look->runnable) ||
      clock_gettime(cpuClock_, &cpu) != 0)
    return;
  // The thread's CPU-time clock, not schedstat's first figure: that one
  // moves only at the scheduler's own ticks while the thread runs on.
  look->cpuNs = cpu.tv_sec * 1000000000LL + cpu.tv_nsec;
  look->known = 1;
}

int KaServoWatchdog::start() {
  if (running_) return 1;
  stopping_ = false;
  fired_ = false;
  closeThread();
  if (forgiveWaiting_) openThread();
  judge_ = KaStallJudge(limitNs_, forgiving_);
  KaStallJudge::Look first;
  // The first look is taken before the thread exists, so judge_ is not used by two threads at
  // once.
  see(&first);
  judge_.begin(first);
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
    // One step above a SCHED_FIFO servo thread, so that one spinning without a tick cannot keep
    // the watchdog off a shared CPU.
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
  long long wake = monotonicNs();
  while (!stopping_) {
    wake += checkNs_;
    sleepUntil(wake);
    KaStallJudge::Look now;
    see(&now);
    // After a delay of more than one interval the schedule restarts from now, so missed looks are
    // not made up in a burst: with 1 ms checks, a wake due at 10 ms but seen at 13 is followed by
    // one at 14.
    if (now.nowNs - wake > checkNs_) wake = now.nowNs;
    if (!judge_.look(now)) continue;
    // The handler is called at every look that finds a stall; first is 1 only once per start(),
    // even if ticks resume in between.
    const int first = !fired_.load(std::memory_order_relaxed);
    fired_.store(true, std::memory_order_release);
    onStall_(context_, judge_.stalledNs(), judge_.waitedNs(), first);
  }
}
