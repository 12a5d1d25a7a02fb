// The simulated rig's lock under real-time priorities, as a servo thread
// and its stall watchdog run it: the watchdog, one priority above the servo
// thread, may wait for the lock on the processor where the servo thread
// holds it. And under a fault's signal handler, which powers the arm down
// through the lock its own thread holds.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "sim/KaSimLock.h"

namespace {

double nowSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// The first processor this process may run on.
int firstProcessor() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
    if (CPU_ISSET(cpu, &allowed)) return cpu;
  return 0;
}

// A first-in-first-out real-time thread at `priority` on that processor;
// 0 when this process may not make one.
int startOnOneProcessor(pthread_t* thread, int priority, void* (*body)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  struct sched_param param = {};
  param.sched_priority = priority;
  pthread_attr_setschedparam(&attr, &param);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(firstProcessor(), &one);
  pthread_attr_setaffinity_np(&attr, sizeof one, &one);
  const int made = pthread_create(thread, &attr, body, arg) == 0;
  pthread_attr_destroy(&attr);
  return made;
}

void* nothing(void*) { return nullptr; }

struct Shared {
  KaSimLock lock;
  std::atomic<int> held{0};
};

// Holds the lock for 20 ms of work (a step preempted halfway).
void* holder(void* arg) {
  Shared* s = static_cast<Shared*>(arg);
  s->lock.lock();
  s->held.store(1);
  const double until = nowSeconds() + 0.02;
  while (nowSeconds() < until) {
  }
  s->lock.unlock();
  return nullptr;
}

void* waiter(void* arg) {
  Shared* s = static_cast<Shared*>(arg);
  s->lock.lock();
  s->lock.unlock();
  return nullptr;
}

void holderPreemptedByAWaiterOfHigherPriority() {
  alarm(10);  // a waiter that keeps the processor for ever ends here
  Shared s;
  pthread_t h, w;
  if (!startOnOneProcessor(&h, 10, holder, &s)) _exit(3);
  const struct timespec moment = {0, 100000};
  while (!s.held.load()) nanosleep(&moment, nullptr);
  if (!startOnOneProcessor(&w, 20, waiter, &s)) _exit(3);
  pthread_join(w, nullptr);
  pthread_join(h, nullptr);
  _exit(0);
}

TEST(SimLock, AWaiterOfHigherPriorityGetsTheLockFromAHolderOnItsProcessor) {
  pthread_t probe;
  if (!startOnOneProcessor(&probe, 10, nothing, nullptr))
    GTEST_SKIP() << "no real-time threads for this process";
  pthread_join(probe, nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(holderPreemptedByAWaiterOfHigherPriority(), ::testing::ExitedWithCode(0), "");
}

// The handler of a fault that interrupts the holder: it takes the lock and
// gives it back (as the prepared stop's port writes do).
KaSimLock* interrupted_G = nullptr;
void takeAndGiveBack(int) {
  interrupted_G->lock();
  interrupted_G->unlock();
}

void faultWhileHolding() {
  alarm(10);  // a handler that waits for ever ends the child here
  static KaSimLock lock;
  interrupted_G = &lock;
  signal(SIGUSR1, takeAndGiveBack);
  lock.lock();
  raise(SIGUSR1);
  // Still held by this thread: another one waits until it is given back.
  std::atomic<int> got{0};
  std::thread other([&] {
    lock.lock();
    got.store(1);
    lock.unlock();
  });
  const struct timespec moment = {0, 20000000};
  nanosleep(&moment, nullptr);
  if (got.load()) _exit(4);
  lock.unlock();
  other.join();
  _exit(got.load() ? 0 : 5);
}

TEST(SimLock, AFaultsHandlerOnTheHoldersThreadGoesThroughAndTheHoldStands) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(faultWhileHolding(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
