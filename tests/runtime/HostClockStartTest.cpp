// A servo loop on the host's clock, as every real rig runs, at the rates a
// lab uses: its first tick comes a whole period after InitManipulator, so a
// program that starts its loop at once never overruns at its first wait.
// Real time: it needs the real-time priority the runtime asks for (it says
// it skipped without it) and runs alone.

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Companions.h"
#include "FakeArm.h"
#include "runtime/arm3.h"

namespace {

// Whether this process may give a thread the FIFO real-time policy.
bool realtimeAllowed() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  struct sched_param p = {};
  p.sched_priority = 10;
  pthread_attr_setschedparam(&attr, &p);
  pthread_t t;
  const int made = pthread_create(
      &t, &attr, [](void*) -> void* { return nullptr; }, nullptr);
  pthread_attr_destroy(&attr);
  if (made != 0) return false;
  pthread_join(t, nullptr);
  return true;
}

int ticksDone = 0;

void sayWhere(const char* reason) { fprintf(stderr, "stopped (%s) after %d ticks\n", reason, ticksDone); }

// The program: its loop starts as soon as InitManipulator returns. An
// overrun ends the process with status 1 at the tick after it.
void runAt(int rate, int ticks) {
  SetStopHandler(sayWhere);
  resetArm();
  setenv("KA_SERVO_WATCHDOG_MS", "1000", 1);  // a stall is not what is tested
  Companions peers;
  peers.start();
  InitManipulator(rate);
  peers.join();
  const float t[3] = {0, 0, 0};
  for (ticksDone = 0; ticksDone < ticks; ticksDone++) {
    SetTorque(t);
    WaitNextTick();
  }
  ShutDown();
  fflush(stdout);
  _exit(0);
}

// What a late start shows is an overrun at the first wait, every time; a
// host that holds a real-time loop up now and then (a virtual machine's
// processors) shows one at a random tick, rarely in the first three. So
// each rate gets three tries of three ticks: a start that comes late fails
// all three.
TEST(HostClockStart, ALoopAt4000And8000TicksASecondStartsWithoutAnOverrun) {
  if (!realtimeAllowed())
    GTEST_SKIP() << "real-time priority refused on this host: the start is not timed here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int rate : {4000, 8000}) {
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; attempt++) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) runAt(rate, 3);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    EXPECT_TRUE(started) << rate
                         << " ticks a second: an overrun in the first three ticks of each of three runs";
  }
}

}  // namespace
