/*
 * Paces a loop from a thread that counts at 2000 Hz and posts a semaphore once per ticks_G counts;
 * wait blocks on that semaphore and collects the counts since the last call. The counter, divider,
 * semaphore and thread are globals, so one timer can run at a time, and interruptID_ is 0 in the
 * object that owns the thread. Construction sets the divider and clock period, start launches the
 * thread, and wait relies on it running.
 */
#include "utility/KaITimer.h"

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>

#include <atomic>
#include <iostream>

#include "platform/KaClock.h"
#include "platform/KaTickSource.h"

namespace {

const int kCountRate = 2000;         // counts per second
const long kCountPeriodNs = 500000;  // one count
const int kMaxFrequency = 2000;
const int kMinFrequency = 2;

// Shared between the counting thread and the waiting thread.
std::atomic<unsigned int> counter_G(0);
std::atomic<unsigned int> ticks_G(1);
sem_t pulse_G;
bool pulseReady_G = false;

// The counting thread: what a clock interrupt handler does, 2000 times a
// second. A late wake-up makes up for every count it missed.
std::atomic<bool> counting_G(false);
pthread_t counterThread_G;
KaTickSource* counterSource_G = nullptr;

void* countLoop(void*) {
  while (counting_G.load()) {
    long expirations = counterSource_G->wait();
    for (long i = 0; i < expirations; i++) {
      unsigned int c = counter_G.fetch_add(1) + 1;
      if (c % ticks_G.load() == 0) sem_post(&pulse_G);
    }
  }
  return nullptr;
}

}  // namespace

// Frequencies outside 2 to 2000 are clamped, 1 included, with a message. flag_ tells whether setup
// worked, and the self test checks it.
KaITimer::KaITimer(int frequency) : flag_(0), frequency_(frequency), interruptID_(-1) {
  if (frequency_ > kMaxFrequency) {
    frequency_ = kMaxFrequency;
    std::cout << "KaITimer::KaITimer():frequency = max(" << frequency_ << ")" << std::endl;
  } else if (frequency_ <= 1) {
    frequency_ = kMinFrequency;
    std::cout << "KaITimer::KaITimer():frequency = min(" << frequency_ << ")" << std::endl;
  }
  flag_ = Initialize();
}

KaITimer::~KaITimer() { Quit(); }

unsigned int KaITimer::ticks() const { return ticks_G.load(); }

int KaITimer::Initialize() {
  counter_G.store(0);
  if (!pulseReady_G) {
    if (sem_init(&pulse_G, 0, 0) != 0) return 0;
    pulseReady_G = true;
  }
  if (!Resolution()) return 0;
  // Whole counts only, so the real rate can be higher than asked: 600 Hz gives 2000 / 600 = 3
  // counts, about 667 Hz.
  unsigned int ticks = (unsigned int)(kCountRate / frequency_);
  ticks_G.store(ticks == 0 ? 1 : ticks);
  return 1;
}

int KaITimer::Resolution() {
  struct timespec res;
  if (kaClock()->getResolution(&res) != 0) return Error("Resolution(): Unable to get clock resolution");
  if (res.tv_sec == 0 && res.tv_nsec == kCountPeriodNs) return 1;
  if (kaClock()->setPeriod(kCountPeriodNs) != 0) return Error("Resolution(): Unable to set clock resolution");
  return 1;
}

int KaITimer::start() {
  if (interruptID_ == 0) return 1;
  // counting_G without our own interruptID_ means another object has the thread.
  if (counting_G.load() || !pulseReady_G) return Error("start(): Unable to attach interrupt");
  // Drains pulses left from an earlier run, which would make the first waits return at once.
  while (sem_trywait(&pulse_G) == 0) {
  }
  counterSource_G = kaNewHostTickSource();
  struct timespec period = {0, kCountPeriodNs};
  if (counterSource_G == nullptr || counterSource_G->arm(&period) != 0) {
    delete counterSource_G;
    counterSource_G = nullptr;
    return Error("start(): Unable to attach interrupt");
  }
  // Set before the thread exists, or countLoop could find it false and end at once.
  counting_G.store(true);
  if (pthread_create(&counterThread_G, nullptr, countLoop, nullptr) != 0) {
    counting_G.store(false);
    delete counterSource_G;
    counterSource_G = nullptr;
    return Error("start(): Unable to attach interrupt");
  }
  interruptID_ = 0;
  return 1;
}

int KaITimer::wait() {
  while (sem_wait(&pulse_G) != 0) {
    if (errno != EINTR) return Error("wait(): Unable to receive a message");
  }
  // Reading and clearing in one atomic step loses no count made meanwhile. At 500 Hz ticks_G is 4,
  // so 4 means on time and 6 means 2 counts, or 1 ms, late.
  return (int)counter_G.exchange(0);
}

int KaITimer::zero() {
  counter_G.store(0);
  return Resolution();
}

double KaITimer::time() {
  struct timespec now;
  if (kaClock()->getTime(&now) != 0) return Error("time(): Unable to get clock time");
  return (double)(unsigned long)now.tv_sec + now.tv_nsec / 1000000000.0;
}

int KaITimer::usleep(long microseconds) {
  struct timespec duration;
  duration.tv_sec = microseconds / 1000000;
  // tv_nsec must stay below one second: 1500000 becomes 1 s and 500000000 ns.
  duration.tv_nsec = (microseconds % 1000000) * 1000;
  return kaClock()->sleep(&duration) == 0 ? 1 : 0;
}

int KaITimer::selfTest(int rounds) {
  std::cout << "KaITimer:: selfTest(): starts" << std::endl;
  if (flag_ != 1) return Error("constructor error");
  if (!start()) return Error("start error");
  unsigned int ticks = ticks_G.load();
  for (int i = 0; i < rounds; i++) {
    printf("%d: time=%.9f\n", i, time());
    fflush(stdout);
    for (volatile long n = 1000L * rounds; n > 0; n = n - 1) {
    }
    unsigned int count = (unsigned int)wait();
    if (count > ticks) std::cout << "ticks skipped=" << (count - ticks) * 0.5 << std::endl;
  }
  std::cout << "KaITimer:: selfTest(): done" << std::endl;
  return 1;
}

int KaITimer::Error(const char* text) {
  std::cout << "KaITimer:: Error(): " << text << std::endl;
  return 0;
}

int KaITimer::Quit() {
  if (interruptID_ != 0) return 1;
  // The thread sees the flag after its current wait returns; it must be joined before its tick
  // source is deleted.
  counting_G.store(false);
  pthread_join(counterThread_G, nullptr);
  delete counterSource_G;
  counterSource_G = nullptr;
  interruptID_ = -1;
  return 1;
}
