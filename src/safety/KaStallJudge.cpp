#include "safety/KaStallJudge.h"

KaStallJudge::KaStallJudge(long long limitNs, int forgiveWaiting)
    : limitNs_(limitNs),
      forgive_(forgiveWaiting ? 1 : 0),
      ticks_(0),
      tickLookNs_(0),
      tickWaitedNs_(0),
      progressNs_(0),
      lastCpuNs_(0),
      lastWaitedNs_(0),
      stalledNs_(0),
      waitedNs_(0) {}

long long KaStallJudge::heldAgainstNs(long long elapsedNs, long long waitedNs, int forgiveWaiting) {
  if (elapsedNs < 0) return 0;
  if (!forgiveWaiting || waitedNs <= 0) return elapsedNs;
  return waitedNs >= elapsedNs ? 0 : elapsedNs - waitedNs;
}

int KaStallJudge::stalled(long long elapsedNs, long long waitedNs, long long limitNs, int forgiveWaiting) {
  return heldAgainstNs(elapsedNs, waitedNs, forgiveWaiting) >= limitNs;
}

void KaStallJudge::noteThread(const Look& now) {
  lastCpuNs_ = now.cpuNs;
  lastWaitedNs_ = now.waitedNs;
}

void KaStallJudge::begin(const Look& first) {
  if (!first.known) forgive_ = 0;
  ticks_ = first.ticks;
  tickLookNs_ = first.nowNs;
  tickWaitedNs_ = first.waitedNs;
  progressNs_ = first.nowNs;
  noteThread(first);
  stalledNs_ = 0;
  waitedNs_ = 0;
}

int KaStallJudge::look(const Look& now) {
  if (forgive_ && !now.known) forgive_ = 0;
  if (now.ticks != ticks_) {
    // The loop ran to a tick since the last look.
    ticks_ = now.ticks;
    tickLookNs_ = now.nowNs;
    tickWaitedNs_ = now.waitedNs;
    progressNs_ = now.nowNs;
    noteThread(now);
    stalledNs_ = 0;
    waitedNs_ = 0;
    return 0;
  }
  stalledNs_ = now.nowNs - tickLookNs_;
  waitedNs_ = 0;
  if (forgive_) {
    const int ran = now.cpuNs != lastCpuNs_ || now.waitedNs != lastWaitedNs_;
    if (ran || !now.runnable) progressNs_ = now.nowNs;
    noteThread(now);
    // A wait still open: runnable, and neither run nor slept since the last
    // look that saw it do either.
    const long long open = now.nowNs - progressNs_;
    waitedNs_ = now.waitedNs - tickWaitedNs_ + open;
    if (waitedNs_ < 0) waitedNs_ = 0;
    if (waitedNs_ > stalledNs_) waitedNs_ = stalledNs_;
  }
  return stalled(stalledNs_, waitedNs_, limitNs_, forgive_);
}
