#ifndef KA_TICK_SOURCE_H
#define KA_TICK_SOURCE_H

#include <time.h>

// A periodic tick source whose expirations queue up: what a servo loop blocks
// on between ticks.
//
// Sources are made by the clock in use (KaClock::newTickSource), so a program
// on real time gets a source driven by the host's monotonic clock and a
// program on simulated time gets one that advances the simulated clock.
// A source is used by one thread at a time.
class KaTickSource {
public:
  virtual ~KaTickSource() {}
  // Arms the source: first expiration one period from now, then one every
  // period. Re-arming restarts the count. 0 on success, -1 with errno set.
  virtual int arm(const struct timespec* period) = 0;
  // Blocks until at least one expiration has happened since the previous
  // wait, consumes every expiration that has happened and returns how many
  // (1 when the caller was in time). -1 with errno set on failure. Before
  // the first arm() a host source blocks indefinitely.
  virtual long wait() = 0;
};

// A new source on the host's monotonic clock; the caller owns it. nullptr
// (errno set) when the host refuses one.
KaTickSource* kaNewHostTickSource();

#endif
