// The stall watchdog's rule (KaStallJudge) on exact times, without a clock:
// a servo thread is played millisecond by millisecond as the kernel reports
// it (its CPU time, its waits for a CPU, added only once it gets the CPU back,
// whether it is runnable), and the monitor's looks, held up or not, are fed
// to the judge. On the host's clock nothing is forgiven, however late the
// monitor; on a simulated clock a loop held off its CPU is no stall, one that
// spins or blocks in its own code is.

#include <gtest/gtest.h>

#include <vector>

#include "safety/KaStallJudge.h"

namespace {

const long long kMs = 1000000LL;
const long long kLimitMs = 250;
const long long kForever = 100000;

// What the servo thread does for a while: runs, waits for a CPU, sleeps in
// its own code; or completes a tick (takes no time).
enum Doing { RUN, WAIT, SLEEP, TICK };
struct Phase {
  Doing doing;
  long long ms;
};

// The thread's figures at ms, as the kernel gives them.
KaStallJudge::Look seen(const std::vector<Phase>& script, long long ms, int known) {
  KaStallJudge::Look look = {ms * kMs, 0, known, 0, 0, 0};
  long long at = 0;
  for (const Phase& p : script) {
    if (p.doing == TICK) {
      if (at <= ms) look.ticks++;
      continue;
    }
    const long long end = at + p.ms;
    if (ms < end) {
      // Under way: a run shows, a wait not yet.
      if (p.doing == RUN) look.cpuNs += (ms - at) * kMs;
      look.runnable = p.doing != SLEEP;
      break;
    }
    if (p.doing == RUN) look.cpuNs += p.ms * kMs;
    if (p.doing == WAIT) look.waitedNs += p.ms * kMs;  // closed: the thread runs next
    at = end;
  }
  look.cpuNs += 7 * kMs;  // what it ran before the watchdog started
  look.waitedNs += 3 * kMs;
  return look;
}

// script, then a loop that ticks every 249 ms (1 ms run, 248 asleep).
std::vector<Phase> thenTicking(std::vector<Phase> script) {
  for (int i = 0; i < 20; i++) {
    script.push_back({RUN, 1});
    script.push_back({SLEEP, 248});
    script.push_back({TICK, 0});
  }
  return script;
}

// A loop that spins on half a CPU: 2 ms run, 2 ms waiting, after a tick.
std::vector<Phase> onHalfACPU() {
  std::vector<Phase> script = {{RUN, 10}, {TICK, 0}};
  for (int i = 0; i < 1000; i++) {
    script.push_back({RUN, 2});
    script.push_back({WAIT, 2});
  }
  return script;
}

const int kHost = 0;
const int kSimulated = 1;

struct Held {
  long long fromMs, toMs;  // the monitor itself does not run then
};
const Held kNotHeld = {0, 0};

struct Found {
  long long atMs;                 // the look that finds the stall (-1: none within 3 s)
  long long stalledMs, waitedMs;  // what it measured
};
const Found kNoStall = {-1, 0, 0};

struct Case {
  const char* name;
  int clock;
  std::vector<Phase> script;
  Held held;
  long long unknownFromMs;  // the thread's figures unreadable from then (-1: never)
  Found found;
};

TEST(StallJudge, EachLookJudgesTheTimeSinceTheLookThatSawATickLessWhatASimulatedPlantForgives) {
  const std::vector<Phase> spins = {{RUN, 10}, {TICK, 0}, {RUN, kForever}};
  const std::vector<Phase> heldASecond = {{RUN, 10}, {TICK, 0}, {WAIT, 1000}, {RUN, 5}, {TICK, 0}};
  const Case cases[] = {
      // The host's clock.
      {"host: a loop that spins while the monitor itself is held up for 2.1 s is stopped at its first look, "
       "with the time it measured",
       kHost,
       spins,
       {20, 2120},
       -1,
       {2120, 2110, 0}},
      {"host: a loop held off its CPU is a stall",
       kHost,
       {{RUN, 10}, {TICK, 0}, {WAIT, 400}, {RUN, kForever}},
       kNotHeld,
       -1,
       {260, 250, 0}},
      {"host: a loop held off its CPU with the monitor is a stall at the monitor's first look",
       kHost,
       thenTicking(heldASecond),
       {11, 1011},
       -1,
       {1011, 1001, 0}},
      {"host: the stretch runs from the look that saw the tick", kHost, spins, {5, 100}, -1, {350, 250, 0}},
      {"host: a loop that ticks within the limit never stalls", kHost, thenTicking({{RUN, 10}, {TICK, 0}}),
       kNotHeld, -1, kNoStall},
      // A simulated clock.
      {"simulated: a loop held off its CPU while the monitor looks is no stall", kSimulated,
       thenTicking(heldASecond), kNotHeld, -1, kNoStall},
      {"simulated: the whole program held up, the monitor looking first",
       kSimulated,
       thenTicking({{RUN, 10}, {TICK, 0}, {WAIT, 1010}, {RUN, 5}, {TICK, 0}}),
       {11, 1011},
       -1,
       kNoStall},
      {"simulated: the whole program held up, then the loop spins (past one and a half limits: a quarter "
       "of one run without a tick)",
       kSimulated,
       {{RUN, 10}, {TICK, 0}, {WAIT, 1000}, {RUN, kForever}},
       {11, 1050},
       -1,
       {1073, 1063, 1000}},
      {"simulated: the whole program held up after the loop ran a little, the monitor looking next",
       kSimulated,
       thenTicking({{RUN, 10}, {TICK, 0}, {SLEEP, 2}, {RUN, 1}, {WAIT, 950}, {RUN, 1}, {TICK, 0}}),
       {11, 960},
       -1,
       kNoStall},
      {"simulated: a loop that spins", kSimulated, spins, kNotHeld, -1, {260, 250, 0}},
      {"simulated: a loop that spins while the monitor is held up",
       kSimulated,
       spins,
       {20, 2120},
       -1,
       {2120, 2110, 0}},
      {"simulated: a loop blocked in its own code",
       kSimulated,
       {{RUN, 10}, {TICK, 0}, {SLEEP, kForever}},
       kNotHeld,
       -1,
       {260, 250, 0}},
      {"simulated: a loop that sleeps, then waits for a CPU, is held to its sleep and what it runs after",
       kSimulated,
       {{RUN, 10}, {TICK, 0}, {SLEEP, 50}, {WAIT, 500}, {RUN, kForever}},
       kNotHeld,
       -1,
       {573, 563, 500}},
      {"simulated: a loop that slept a quarter of the limit in its own code is stopped at one and a half "
       "limits",
       kSimulated,
       {{RUN, 10}, {TICK, 0}, {SLEEP, 200}, {WAIT, kForever}},
       kNotHeld,
       -1,
       {385, 375, 176}},
      {"simulated: a loop that spins on half a CPU is stopped at one and a half limits",
       kSimulated,
       onHalfACPU(),
       kNotHeld,
       -1,
       {385, 375, 187}},
      {"simulated: unreadable figures from the start judge on the host's clock",
       kSimulated,
       thenTicking(heldASecond),
       kNotHeld,
       0,
       {260, 250, 0}},
      {"simulated: figures lost under way judge on the host's clock from then",
       kSimulated,
       thenTicking(heldASecond),
       kNotHeld,
       500,
       {500, 490, 0}},
  };
  for (const Case& c : cases) {
    KaStallJudge judge(kLimitMs * kMs, c.clock);
    judge.begin(seen(c.script, 0, c.unknownFromMs != 0));
    Found found = kNoStall;
    for (long long ms = 1; ms <= 3000 && found.atMs < 0; ms++) {
      if (ms >= c.held.fromMs && ms < c.held.toMs) continue;
      if (judge.look(seen(c.script, ms, c.unknownFromMs < 0 || ms < c.unknownFromMs)))
        found = {ms, judge.stalledNs() / kMs, judge.waitedNs() / kMs};
    }
    EXPECT_EQ(found.atMs, c.found.atMs) << c.name;
    EXPECT_EQ(found.stalledMs, c.found.stalledMs) << c.name;
    EXPECT_EQ(found.waitedMs, c.found.waitedMs) << c.name;
  }
}

TEST(StallJudge, TheRuleHoldsTheTimeNotSpentWaitingForACPUToTheLimitOnlyOnASimulatedClock) {
  const struct {
    long long elapsedMs, waitedMs;
    int forgive;
    int stalled;
  } cases[] = {
      {250, 0, 0, 1},
      {249, 0, 0, 0},
      {2100, 2000, 0, 1},
      {2100, 2050, 1, 0},
      {350, 100, 1, 1},
      {350, 101, 1, 0},
      {250, -5, 1, 1},
      {100, 400, 1, 0},
      {250, 0, 1, 1},
      // A loop spinning on a loaded host, a sixth of a CPU its share: by one
      // and a half limits it ran a quarter of one.
      {375, 312, 1, 1},
      {374, 312, 1, 0},
      {375, 313, 1, 0},
      {2000, 1938, 1, 0},
      {2000, 1937, 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KaStallJudge::stalled(c.elapsedMs * kMs, c.waitedMs * kMs, kLimitMs * kMs, c.forgive),
              c.stalled)
        << c.elapsedMs << " ms, " << c.waitedMs << " ms waited, forgiving " << c.forgive;
  // A short limit, the same rule: a third of a CPU spun for 30 ms is a stall,
  // 29 ms are not yet one and a half limits.
  EXPECT_EQ(KaStallJudge::stalled(30 * kMs, 20 * kMs, 20 * kMs, 1), 1);
  EXPECT_EQ(KaStallJudge::stalled(29 * kMs, 20 * kMs, 20 * kMs, 1), 0);
}

TEST(StallJudge, AStallGoesOnBeingFoundUntilATickAndTheNextStretchStartsAfresh) {
  KaStallJudge judge(kLimitMs * kMs, 1);
  const std::vector<Phase> script = {{RUN, 10}, {TICK, 0}, {RUN, 300}, {TICK, 0}, {SLEEP, kForever}};
  judge.begin(seen(script, 0, 1));
  int found = 0;
  for (long long ms = 1; ms <= 310; ms++) found += judge.look(seen(script, ms, 1));
  EXPECT_EQ(found, 50);  // 260 ms to 309 ms
  EXPECT_EQ(judge.look(seen(script, 311, 1)), 0);
  for (long long ms = 312; ms < 560; ms++) EXPECT_EQ(judge.look(seen(script, ms, 1)), 0) << ms;
  EXPECT_EQ(judge.look(seen(script, 560, 1)), 1);
  EXPECT_EQ(judge.stalledNs(), 250 * kMs);
}

}  // namespace
