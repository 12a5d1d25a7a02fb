#ifndef KA_STALL_JUDGE_H
#define KA_STALL_JUDGE_H

// The stall watchdog's rule (KaServoWatchdog), apart from its thread and its
// clocks: fed what each look of the monitor saw, it says when a servo loop
// has stalled. No clock, no system call: every time comes in a Look.
//
// The monitor learns of a tick only when it looks, so a stretch without a
// tick runs from the look that saw the tick count change (or from begin()).
//
// On the host's clock (forgiveWaiting = 0: a real arm, uncontrolled whenever
// its loop does not run) the loop has stalled once that stretch reaches the
// limit, whatever held it up, the monitor itself included.
//
// On a simulated clock (forgiveWaiting = 1: the plant waits for the program)
// the time the servo thread spent over the stretch runnable but waiting for a
// CPU is taken off first; what is left, the time it ran or slept, is held to
// the limit. A host that holds the program up is no stall; a loop that spins
// (its CPU time grows) or blocks in its own code (it sleeps) is, within the
// limit. The kernel adds a wait to the thread's figure only once the thread
// gets a CPU back, so a wait still open at a look is estimated: a thread
// runnable at a look is taken to have waited for all the time since the last
// look that it did not run (or since it last ran, if it ran meanwhile), never
// for more than the stretch leaves once its CPU time and closed waits are
// counted. With the monitor looking on time the estimate is out by a look's
// interval at most; a monitor the host held up too may take for waiting a
// sleep it did not see. A look that could not read the thread's figures
// (known = 0) turns the judge to the host's clock for the rest of its life.
class KaStallJudge {
public:
  // What one look saw.
  struct Look {
    long long nowNs;      // the host's monotonic clock
    unsigned long ticks;  // the ticks the loop has completed
    // The servo thread as the kernel reports it, read only on a simulated
    // clock; known = 0 when it was not read or could not be.
    int known;
    long long cpuNs;     // the CPU time the thread has run
    long long waitedNs;  // the time it spent runnable on a runqueue, waits closed
    int runnable;        // running or waiting for a CPU now (not sleeping)
  };

  KaStallJudge(long long limitNs, int forgiveWaiting);

  // The first look: the stretch starts here.
  void begin(const Look& first);
  // Each later look, in time order: 1 when the loop has stalled.
  // stalledNs() and waitedNs() then say what this look measured.
  int look(const Look& now);

  // As of the last look: the time since the look that last saw a tick, on
  // the host's clock, and how much of it the servo thread waited for a CPU
  // (0 on the host's clock).
  long long stalledNs() const { return stalledNs_; }
  long long waitedNs() const { return waitedNs_; }
  // 1 while run-queue waits are forgiven.
  int forgiving() const { return forgive_; }
  long long limitNs() const { return limitNs_; }

  // The rule itself: a loop without a tick for elapsedNs, waitedNs of which
  // it waited for a CPU (0 and over elapsedNs count as 0 and elapsedNs), has
  // stalled when the time held against it reaches limitNs; or, forgiving,
  // from one and a half limitNs once a quarter of limitNs is held
  // against it (a loop that spins with its share of a loaded host's CPU).
  static long long heldAgainstNs(long long elapsedNs, long long waitedNs, int forgiveWaiting);
  static int stalled(long long elapsedNs, long long waitedNs, long long limitNs, int forgiveWaiting);

private:
  void noteTick(const Look& now);

  long long limitNs_;
  int forgive_;
  unsigned long ticks_;
  long long tickLookNs_;  // the look that last saw the tick count change
  long long tickCpuNs_;   // the thread's figures at that look
  long long tickWaitedNs_;
  long long lastLookNs_;  // the previous look, and the figures it saw
  long long lastCpuNs_;
  long long lastWaitedNs_;
  long long openNs_;  // the wait open at the previous look, as estimated
  long long stalledNs_;
  long long waitedNs_;
};

#endif
