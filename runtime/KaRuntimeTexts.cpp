#include "KaRuntimeTexts.h"

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/KaRealtime.h"

namespace {

long long monotonicNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void sleepNs(long ns) {
  struct timespec t = {0, ns};
  nanosleep(&t, nullptr);
}

const long kIdleSleepNs = 2000000;  // the writer looks for texts every 2 ms
const long long kForever = 0x7fffffffffffffffLL;

}  // namespace

KaRuntimeTexts::KaRuntimeTexts(int fd)
    : fd_(fd),
      slots_(),
      head_(0),
      tail_(0),
      dropped_(0),
      droppedTold_(0),
      stopping_(0),
      drainUntilNs_(kForever),
      running_(0),
      thread_() {
  for (unsigned long i = 0; i < kSlots; i++) slots_[i].sequence.store(i, std::memory_order_relaxed);
}

KaRuntimeTexts::~KaRuntimeTexts() { stop(0); }

int KaRuntimeTexts::start() {
  if (running_) return 1;
  stopping_ = 0;
  drainUntilNs_ = kForever;
  // An ordinary thread with a small stack: it must never take the servo
  // thread's real-time priority, and memory locked for the servo loop should
  // not be spent on a stack it does not need.
  running_ = kaStartHelperThread(&thread_, run, this);
  return running_;
}

void KaRuntimeTexts::stop(int ms) {
  if (running_) {
    drainUntilNs_ = monotonicNs() + ms * 1000000LL;
    stopping_ = 1;
    pthread_join(thread_, nullptr);
    running_ = 0;
  }
}

void KaRuntimeTexts::say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsay(format, args);
  va_end(args);
}

void KaRuntimeTexts::vsay(const char* format, va_list args) {
  char text[kTextBytes];
  int n = vsnprintf(text, sizeof(text), format, args);
  if (n < 0) return;
  if (n >= kTextBytes) n = kTextBytes - 1;
  if (!running_) {
    // No writer (before start, after stop): the caller is not on a tick.
    fwrite(text, 1, n, stdout);
    fflush(stdout);
    return;
  }
  // A bounded queue for several producers and one consumer: a slot is free
  // for position p when its sequence is p, and written when it is p + 1.
  unsigned long pos = head_.load(std::memory_order_relaxed);
  Slot* slot;
  for (;;) {
    slot = &slots_[pos % kSlots];
    unsigned long seq = slot->sequence.load(std::memory_order_acquire);
    long diff = static_cast<long>(seq) - static_cast<long>(pos);
    if (diff == 0) {
      if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
    } else if (diff < 0) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    } else {
      pos = head_.load(std::memory_order_relaxed);
    }
  }
  memcpy(slot->text, text, n);
  slot->length = n;
  slot->sequence.store(pos + 1, std::memory_order_release);
}

int KaRuntimeTexts::flush(int ms) {
  long long until = monotonicNs() + ms * 1000000LL;
  for (;;) {
    if (tail_.load(std::memory_order_acquire) == head_.load(std::memory_order_acquire)) return 1;
    if (!running_ || monotonicNs() >= until) return 0;
    sleepNs(200000);
  }
}

void* KaRuntimeTexts::run(void* self) {
  static_cast<KaRuntimeTexts*>(self)->writeOut();
  return nullptr;
}

// Writes everything that was said, waiting for room on the descriptor but
// never longer than the deadline once stopping.
int KaRuntimeTexts::writeAll(const char* text, int length) {
  while (length > 0) {
    const long long deadlineNs = drainUntilNs_.load();
    int waitMs = 20;
    if (stopping_) {
      long long left = (deadlineNs - monotonicNs()) / 1000000;
      waitMs = left <= 0 ? 0 : (left < 20 ? static_cast<int>(left) : 20);
    }
    struct pollfd p = {fd_, POLLOUT, 0};
    int r = poll(&p, 1, waitMs);
    if (r < 0 && errno != EINTR) return 0;
    if (r <= 0 || !(p.revents & POLLOUT)) {
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return 0;
      if (stopping_ && monotonicNs() >= deadlineNs) return 0;
      continue;
    }
    ssize_t n = write(fd_, text, length);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return 0;
    }
    text += n;
    length -= static_cast<int>(n);
  }
  return 1;
}

void KaRuntimeTexts::writeOut() {
  for (;;) {
    unsigned long pos = tail_.load(std::memory_order_relaxed);
    Slot& slot = slots_[pos % kSlots];
    if (slot.sequence.load(std::memory_order_acquire) == pos + 1) {
      if (!writeAll(slot.text, slot.length)) dropped_.fetch_add(1);
      slot.sequence.store(pos + kSlots, std::memory_order_release);
      tail_.store(pos + 1, std::memory_order_release);
      continue;
    }
    long dropped = dropped_.load(std::memory_order_relaxed);
    if (dropped != droppedTold_ && !(stopping_ && monotonicNs() >= drainUntilNs_.load())) {
      char text[96];
      int n =
          snprintf(text, sizeof(text), "(%ld runtime texts dropped: standard output was not taking them)\n",
                   dropped - droppedTold_);
      droppedTold_ = dropped;
      writeAll(text, n);
      continue;
    }
    if (stopping_) return;
    sleepNs(kIdleSleepNs);
  }
}
