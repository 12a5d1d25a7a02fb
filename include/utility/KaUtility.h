#ifndef KA_UTILITY_H
#define KA_UTILITY_H

// Clock operations for timers, drivers and the console: the clock period,
// the real-time clock and an elapsed-time clock in seconds, and sleeps. Every call goes through the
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
  // The real-time clock (the time of day, seconds since 1970); 0 when it
  // cannot be read. Steps when the clock is set: not for elapsed times.
  double time();
  // Seconds on a clock that only moves forward, from an arbitrary origin:
  // the difference of two readings is the time elapsed between them,
  // whatever happens to the time of day. 0 when it cannot be read.
  double elapsed();
  int miliBlock(long milliseconds);
  int microBlock(long microseconds);
  int nanoBlock(long nanoseconds);
};

#endif
