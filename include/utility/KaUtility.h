#ifndef KA_UTILITY_H
#define KA_UTILITY_H

// Clock operations for timers, drivers and the console: the clock period,
// the real-time clock in seconds, and sleeps. Every call goes through the
// clock in use (platform/KaClock.h), so simulated time can stand in for the
// host's. The object holds nothing; any thread may call it.
//
// Clock failures are printed on standard output. A sleep returns 1 when it
// slept the whole time, 0 when it failed or was interrupted (the rest is not
// resumed); a negative duration returns 0 at once.
class KaUtility {
public:
  KaUtility() {}
  ~KaUtility() {}

  // Requests a clock period (seconds, truncated to whole nanoseconds) and
  // returns the resolution in force, which may differ; 0 on failure.
  double resolution(double period);
  // The real-time clock in seconds; 0 when it cannot be read.
  double time();
  int miliBlock(long milliseconds);
  int microBlock(long microseconds);
  int nanoBlock(long nanoseconds);
};

#endif
