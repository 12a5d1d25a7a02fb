#ifndef KA_CLOCK_H
#define KA_CLOCK_H

#include <time.h>

// The system's clock, in place of the operating system's clock calls.
//
// Every clock read, clock-period request and sleep of the framework goes
// through the clock in use. The default is the host's real-time clock; the
// simulator installs a clock of its own that follows simulated time.
// Results follow the POSIX calls they stand for: 0 on success, -1 on failure
// with errno set.
class KaClock {
public:
  virtual ~KaClock() {}
  virtual int getTime(struct timespec* now) = 0;           // the real-time clock
  virtual int getResolution(struct timespec* res) = 0;     // its resolution
  virtual int setPeriod(long nanoseconds) = 0;             // request a clock period
  virtual int sleep(const struct timespec* duration) = 0;  // relative sleep
};

void kaSetClock(KaClock* clock);  // nullptr puts the host clock back
KaClock* kaClock();               // the clock in use

#endif
