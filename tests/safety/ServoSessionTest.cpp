// The safety kit on the simulated rig: the real ServoToGo arm interface on
// the simulated board and arm, simulated time unpaced, one servo session
// (KaServoSession) around the loop. Also the gate alone, and the two threads
// a session has (the servo thread and the watchdog's) meeting on the gate,
// the port bus, the pending stop signal and the rig itself: these tests are
// run by the thread-sanitizer build too.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "driver/KaIPBoardSTG.h"
#include "platform/KaPortBus.h"
#include "safety/KaArmAccess.h"
#include "safety/KaServoSession.h"
#include "sim/KaSimRig.h"
#include "support/Processes.h"
#include "utility/KaTimer.h"

namespace {

const long long kMs = 1000000LL;
// The stall limit of the sessions whose loop stalls on purpose: long enough
// that a busy host holding the test up does not stall the ticks before.
const long long kStallLimit = 200 * kMs;

// What the stall report saw (written on the watchdog's thread).
std::atomic<int> stallsReported(0);
std::atomic<long long> stallLimitReported(0);
void onStalled(void*, long long, long long limitNs) {
  stallLimitReported.store(limitNs);
  stallsReported.fetch_add(1);
}

// A rig, its arm interface and a 1 kHz timer on its time.
struct Rig {
  KaSimRig rig;
  KaIPBoardSTG board;
  KaTimer timer;
  static KaSimRigConfig unpaced() {
    KaSimRigConfig c;
    c.paced = 0;
    return c;
  }
  Rig() : rig(unpaced()), board(1000, 1, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID), timer(1000) {
    timer.start();
  }
  int dacsZero() {
    for (int i = 0; i < 6; i++)
      if (rig.stg().dacVolts(i) != 0.0f) return 0;
    return 1;
  }
};

// ticks ticks of a loop that pushes every joint; 0 when the gate refused.
int servo(KaServoSession& session, Rig& r, int ticks) {
  float q[8] = {0}, dq[8] = {0};
  for (int i = 0; i < ticks; i++) {
    if (!session.enter()) return 0;
    r.board.jointPosition(q);
    r.board.jointVelocity(q, dq);
    float tau[8] = {3, 3, 3, 1, 1, 1, 0, 0};
    r.board.jointForce(tau);
    session.leave();
    r.timer.wait();  // the rig steps here, outside the gate
    session.tick();
  }
  return 1;
}

// Waits (at most ms) for the gate to close; closed() makes the stop's writes
// visible to this thread.
bool awaitStop(KaServoSession& session, int ms) {
  for (int waited = 0; !session.stopped() && waited < ms; waited += 5) sleepMs(5);
  return session.stopped();
}

TEST(ArmAccess, AStopTakesTheArmOnlyBetweenOperationsAndPublishesItsReasonWithTheClose) {
  KaArmAccess gate;
  ASSERT_TRUE(gate.enter());
  EXPECT_EQ(gate.tryStop(), 0);  // the servo thread is inside
  gate.leave();
  EXPECT_EQ(gate.tryStop(), 1);
  EXPECT_FALSE(gate.enter());
  EXPECT_TRUE(gate.stopped());
  EXPECT_FALSE(gate.closed()) << "closed before the stop's writes were made";
  EXPECT_EQ(gate.reason(), nullptr);
  EXPECT_EQ(gate.tryStop(), -1);
  gate.close("stall");
  EXPECT_TRUE(gate.closed());
  EXPECT_STREQ(gate.reason(), "stall");
  gate.close("later");  // the first reason stays
  EXPECT_STREQ(gate.reason(), "stall");
  EXPECT_FALSE(gate.enter());
  gate.reopen();
  EXPECT_TRUE(gate.enter());
  gate.leave();
}

TEST(ArmAccess, AServoThreadLeavingAnOperationAStopOverruledDoesNotReopenTheGate) {
  KaArmAccess gate;
  ASSERT_TRUE(gate.enter());
  gate.forceStop();  // a dying process that could not wait
  gate.close("fatal signal");
  gate.leave();  // the servo thread comes out
  EXPECT_FALSE(gate.enter());
  EXPECT_STREQ(gate.reason(), "fatal signal");
}

TEST(ServoSession, AStalledLoopIsPoweredDownOnTheWatchdogsThreadAndNeverDrivesTheArmAgain) {
  Rig r;
  KaServoSession session;
  ASSERT_EQ(session.prepare(&r.board), 1);
  stallsReported = 0;
  session.setReports(onStalled, nullptr, nullptr);
  ASSERT_EQ(session.begin(kStallLimit, 0), 1);
  EXPECT_TRUE(session.watching());
  ASSERT_EQ(servo(session, r, 20), 1);
  EXPECT_FALSE(session.stopped());
  // No tick from here on: a stall.
  ASSERT_TRUE(awaitStop(session, 5000));
  EXPECT_STREQ(session.stopReason(), "stall");
  EXPECT_TRUE(r.dacsZero());
  // The loop wakes up: it may not touch the arm again.
  EXPECT_EQ(servo(session, r, 1), 0);
  EXPECT_TRUE(r.dacsZero());
  EXPECT_EQ(session.end(), 0);
  EXPECT_EQ(session.end(), 0);  // idempotent
  // The report follows the gate's closing on the watchdog's thread; end()
  // has waited for that thread.
  EXPECT_EQ(stallsReported.load(), 1);
  EXPECT_EQ(stallLimitReported.load(), kStallLimit);
}

TEST(ServoSession, EndPowersTheArmDownAndASecondSessionCannotBeginWhileOneRuns) {
  Rig r;
  KaServoSession session;
  ASSERT_EQ(session.prepare(&r.board), 1);
  ASSERT_EQ(session.begin(3600000 * kMs, 0), 1);
  ASSERT_EQ(servo(session, r, 10), 1);
  EXPECT_FALSE(r.dacsZero());
  KaServoSession other;
  EXPECT_EQ(other.prepare(&r.board), 0);
  EXPECT_EQ(other.begin(3600000 * kMs, 0), -1);
  EXPECT_EQ(session.end(), 0);
  EXPECT_TRUE(r.dacsZero());
  EXPECT_STREQ(session.stopReason(), "ended");
  EXPECT_EQ(servo(session, r, 1), 0);
  // The next session drives the arm again.
  KaServoSession next;
  ASSERT_EQ(next.prepare(&r.board), 1);
  ASSERT_EQ(next.begin(3600000 * kMs, 0), 1);
  EXPECT_EQ(servo(next, r, 3), 1);
  next.end();
}

TEST(ServoSession, ANonFiniteTorqueFoundInsideAnOperationStopsTheArmWithItsReason) {
  Rig r;
  KaServoSession session;
  ASSERT_EQ(session.prepare(&r.board), 1);
  ASSERT_EQ(session.begin(3600000 * kMs, 0), 1);
  ASSERT_EQ(servo(session, r, 5), 1);
  ASSERT_TRUE(session.enter());
  session.stopArm("torque not a number");
  EXPECT_TRUE(session.stopped());
  EXPECT_STREQ(session.stopReason(), "torque not a number");
  EXPECT_TRUE(r.dacsZero());
  EXPECT_FALSE(session.enter());
  session.end();
  EXPECT_STREQ(session.stopReason(), "torque not a number");
}

// The simulated rig waits for its program, so a servo thread the host holds
// off its CPU for longer than the limit is no stall there; the watchdog, on
// another CPU, looks all through the hold. The hold: the servo thread, at the
// idle policy, shares its one CPU with a thread of the highest nice level
// that spins (some thousands of times its weight: a real-time spinner would
// not do, the kernel keeps a share of each CPU for the ordinary threads),
// until the loop has once gone well past the limit without a tick (3 s at
// most: a busy host gives the loop a slice now and then).
TEST(ServoSession, OnTheSimulatedRigALoopHeldOffItsCPUIsNoStall) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  int cpu = -1;
  for (int i = 0; i < CPU_SETSIZE; i++)
    if (CPU_ISSET(i, &allowed)) cpu = i;
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one CPU: the watchdog would be held with the loop";
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/task/%ld/schedstat", static_cast<long>(syscall(SYS_gettid)));
  if (access(path, R_OK) != 0) GTEST_SKIP() << "no " << path << ": the watchdog judges on the host's clock";

  Rig r;
  KaServoSession session;
  ASSERT_EQ(session.prepare(&r.board), 1);
  stallsReported = 0;
  session.setReports(onStalled, nullptr, nullptr);
  ASSERT_EQ(session.begin(kStallLimit, 0), 1);  // the watchdog, as it is, on any CPU
  ASSERT_EQ(servo(session, r, 5), 1);

  // The spinner, on the CPU the servo thread is about to take.
  struct Hold {
    cpu_set_t one;
    std::atomic<int> ready{0};  // 1: spinning at its level; -1: refused
    std::atomic<long long> untilMs{0};
    std::atomic<bool> done{false};
  } hold;
  CPU_ZERO(&hold.one);
  CPU_SET(cpu, &hold.one);
  std::thread spinner([&hold] {
    if (pthread_setaffinity_np(pthread_self(), sizeof(hold.one), &hold.one) != 0 ||
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -20) != 0) {
      hold.ready.store(-1);
      return;
    }
    hold.ready.store(1);
    while (!hold.done.load() && (hold.untilMs.load() == 0 || monotonicMs() < hold.untilMs.load())) {
    }
  });
  while (hold.ready.load() == 0) sleepMs(1);
  if (hold.ready.load() < 0) {
    spinner.join();
    session.end();
    GTEST_SKIP() << "no thread of the highest nice level to hold the loop";
  }
  const long long limitMs = kStallLimit / kMs;
  hold.untilMs.store(monotonicMs() + 3000);
  struct sched_param param;
  memset(&param, 0, sizeof(param));
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(hold.one), &hold.one), 0);
  ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_IDLE, &param), 0);

  // Ticking all along, as far as the host lets it.
  long long last = monotonicMs(), longest = 0, heldUntil = hold.untilMs.load();
  int ran = 1;
  while (ran && monotonicMs() < heldUntil + 100) {
    ran = servo(session, r, 1);
    const long long now = monotonicMs();
    if (now - last > longest) longest = now - last;
    last = now;
    if (longest > limitMs + 50 && !hold.done.load()) {
      hold.done.store(true);
      heldUntil = now;
    }
    sleepMs(1);
  }
  hold.done.store(true);
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  pthread_setaffinity_np(pthread_self(), sizeof(allowed), &allowed);
  spinner.join();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(session.stopped()) << "stopped as " << (session.stopReason() ? session.stopReason() : "?")
                                  << " after the loop was held off its CPU for " << longest << " ms";
  session.end();
  EXPECT_EQ(stallsReported.load(), 0);
  printf("the loop was held off its CPU for %lld ms (limit %lld ms)\n", longest, limitMs);
  if (longest <= limitMs) GTEST_SKIP() << "the host never held the loop off its CPU for the limit";
}

// --- The two threads of a session (run by the thread-sanitizer build) ---

// The stop reason: written on the watchdog's thread, read on the servo thread
// as soon as it sees the arm stopped.
TEST(SessionThreads, TheServoThreadReadsTheStallsReasonAsSoonAsItSeesTheStop) {
  Rig r;
  KaServoSession session;
  ASSERT_EQ(session.prepare(&r.board), 1);
  ASSERT_EQ(session.begin(kStallLimit, 0), 1);
  ASSERT_EQ(servo(session, r, 5), 1);
  // Spin on the gate, as a loop that looks each tick does.
  long long until = monotonicMs() + 5000;
  while (!session.stopped() && monotonicMs() < until) {
  }
  ASSERT_TRUE(session.stopped());
  EXPECT_STREQ(session.stopReason(), "stall");
  session.end();
}

// The rig steps inside the timer's wait, on the servo thread and outside the
// gate; a stall's power-down writes the same simulated board from the
// watchdog's thread.
TEST(SessionThreads, AStallsPowerDownAndTheRigsStepsNeverMeetOnTheSimulatedBoard) {
  Rig r;
  KaServoSession session;
  ASSERT_EQ(session.prepare(&r.board), 1);
  ASSERT_EQ(session.begin(kStallLimit, 0), 1);
  ASSERT_EQ(servo(session, r, 5), 1);
  // Stalled for the loop, yet time goes on stepping the rig.
  long long until = monotonicMs() + 5000;
  while (!session.stopped() && monotonicMs() < until) r.rig.advance(1e-3);
  ASSERT_TRUE(session.stopped());
  EXPECT_TRUE(r.dacsZero());
  session.end();
}

// The bus in use, read by a thread that drives ports while another one
// installs a bus of its own.
class CountingBus : public KaPortBus {
public:
  std::atomic<int> writes{0};
  unsigned char in8(unsigned short) override { return 0; }
  unsigned short in16(unsigned short) override { return 0; }
  void out8(unsigned short, unsigned char) override { writes.fetch_add(1); }
  void out16(unsigned short, unsigned short) override { writes.fetch_add(1); }
};

TEST(SessionThreads, TheBusInUseMayBeChangedOnOneThreadWhileAnotherDrivesPorts) {
  KaPortBus* before = kaPortBus();
  CountingBus bus;
  std::atomic<bool> go(false);
  std::thread driver([&] {
    while (!go.load()) {
    }
    for (int i = 0; i < 2000; i++) kaPortBus()->out8(0x300, 0);
  });
  go.store(true);
  kaSetPortBus(&bus);
  driver.join();
  EXPECT_EQ(kaPortBus(), &bus);
  kaSetPortBus(before);
}

// A stop signal to a stuck loop: noted by the handler on the servo thread,
// taken on the watchdog's thread once it has made the arm safe.
void onSignalled(void*, int signo) {
  char text[64];
  int n = snprintf(text, sizeof(text), "signal %d taken on the watchdog's thread\n", signo);
  if (write(2, text, n) < 0) _exit(2);
}

void stuckThroughTerm() {
  Rig r;
  KaServoSession session;
  if (session.prepare(&r.board) != 1) _exit(3);
  session.setReports(nullptr, onSignalled, nullptr);
  if (session.begin(kStallLimit, 0) != 1) _exit(4);
  if (!servo(session, r, 5)) _exit(5);
  raise(SIGTERM);
  sleepMs(3000);  // stuck
  _exit(6);
}

TEST(SessionThreads, AStopSignalToAStuckLoopIsTakenOnTheWatchdogsThreadWithTheArmSafe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stuckThroughTerm(), ::testing::KilledBySignal(SIGTERM),
              "signal 15 taken on the watchdog's thread");
}

}  // namespace
