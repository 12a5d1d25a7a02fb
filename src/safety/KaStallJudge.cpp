#include "safety/KaStallJudge.h"

KaStallJudge::KaStallJudge(long long limitNs, int forgiveWaiting)
    : limitNs_(limitNs),
      forgive_(forgiveWaiting ? 1 : 0),
      ticks_(0),
      tickLookNs_(0),
      tickCpuNs_(0),
      tickWaitedNs_(0),
      lastLookNs_(0),
      lastCpuNs_(0),
      lastWaitedNs_(0),
      openNs_(0),
      stalledNs_(0),
      waitedNs_(0) {}

long long KaStallJudge::heldAgainstNs(long long elapsedNs, long long waitedNs, int forgiveWaiting) {
  if (elapsedNs < 0) return 0;
  if (!forgiveWaiting || waitedNs <= 0) return elapsedNs;
  return waitedNs >= elapsedNs ? 0 : elapsedNs - waitedNs;
}

int KaStallJudge::stalled(long long elapsedNs, long long waitedNs, long long limitNs, int forgiveWaiting) {
  const long long held = heldAgainstNs(elapsedNs, waitedNs, forgiveWaiting);
  if (held >= limitNs) return 1;
  // A loop that spins on a loaded host gets its share of a CPU and no
  // more: by one and a half limits it has run a quarter of one without a
  // tick (a sixth of a CPU suffices), which no tick takes, while a loop the
  // host only held has run next to nothing (a tick's work, a part of one
  // period's sleep). So it is stopped within twice the limit however late
  // the monitor's own look.
  return forgiveWaiting && elapsedNs >= limitNs + limitNs / 2 && held >= limitNs / 4;
}

void KaStallJudge::noteTick(const Look& now) {
  ticks_ = now.ticks;
  tickLookNs_ = now.nowNs;
  tickCpuNs_ = now.cpuNs;
  tickWaitedNs_ = now.waitedNs;
  openNs_ = 0;
  stalledNs_ = 0;
  waitedNs_ = 0;
}

void KaStallJudge::begin(const Look& first) {
  if (!first.known) forgive_ = 0;
  noteTick(first);
  lastLookNs_ = first.nowNs;
  lastCpuNs_ = first.cpuNs;
  lastWaitedNs_ = first.waitedNs;
}

int KaStallJudge::look(const Look& now) {
  if (forgive_ && !now.known) forgive_ = 0;
  const long long sinceNs = now.nowNs - lastLookNs_;
  const long long ranNs = now.cpuNs - lastCpuNs_;
  const long long closedNs = now.waitedNs - lastWaitedNs_;
  lastLookNs_ = now.nowNs;
  lastCpuNs_ = now.cpuNs;
  lastWaitedNs_ = now.waitedNs;
  if (now.ticks != ticks_) {
    noteTick(now);
    return 0;
  }
  stalledNs_ = now.nowNs - tickLookNs_;
  waitedNs_ = 0;
  if (forgive_) {
    if (!now.runnable) {
      openNs_ = 0;
    } else if (ranNs == 0 && closedNs == 0) {
      openNs_ += sinceNs;  // waiting since the last look, or woke since and waits
    } else {
      // It ran since the last look; a wait open now began after that run.
      // Of the waits closed meanwhile, what lay before the last look was its
      // open wait then.
      const long long closedSince = closedNs > openNs_ ? closedNs - openNs_ : 0;
      openNs_ = sinceNs - ranNs - closedSince;
    }
    // Never more than the stretch leaves once its runs and closed waits are
    // counted.
    const long long closedWaitsNs = now.waitedNs - tickWaitedNs_;
    const long long unaccounted = stalledNs_ - (now.cpuNs - tickCpuNs_) - closedWaitsNs;
    if (openNs_ > unaccounted) openNs_ = unaccounted;
    if (openNs_ < 0) openNs_ = 0;
    waitedNs_ = closedWaitsNs + openNs_;
    if (waitedNs_ < 0) waitedNs_ = 0;
    if (waitedNs_ > stalledNs_) waitedNs_ = stalledNs_;
  }
  return stalled(stalledNs_, waitedNs_, limitNs_, forgive_);
}
