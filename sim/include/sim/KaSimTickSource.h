#ifndef KA_SIM_TICK_SOURCE_H
#define KA_SIM_TICK_SOURCE_H

#include "platform/KaTickSource.h"

class KaSimTime;

// A tick source on simulated time, made by KaSimTime::newTickSource().
//
// wait() advances simulated time to the next expiration (stepping the
// simulated hardware) and paces, then reports 1: the program is never late
// for a tick the host delayed. Expirations that simulated time has already
// passed (the program slept through them) are counted and reported as a host
// source would. A wait before arm() fails with EDEADLK: on simulated time
// nothing could ever wake it.
class KaSimTickSource : public KaTickSource {
public:
  explicit KaSimTickSource(KaSimTime& time);
  int arm(const struct timespec* period) override;
  long wait() override;

private:
  KaSimTime& time_;
  bool armed_;
  long long periodNs_;
  long long nextNs_;
};

#endif
