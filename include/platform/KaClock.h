#ifndef KA_CLOCK_H
#define KA_CLOCK_H

#include <time.h>

class KaTickSource;

// The system's clock, in place of the operating system's clock calls.
//
// Every clock read, clock-period request, sleep and periodic tick source of
// the framework goes through the clock in use. The default is the host
// clock; the simulator installs a clock of its own that follows simulated
// time.
//
// The clock has a settable period: setPeriod() asks for one, and
// getResolution() answers the period in force (the request rounded to what
// the clock can do; before any request, the clock's own resolution). The
// period is process-wide and stays in force until the next request.
//
// Results follow the POSIX calls they stand for: 0 on success, -1 on failure
// with errno set.
class KaClock {
public:
  virtual ~KaClock() {}
  virtual int getTime(struct timespec* now) = 0;  // the real-time clock
  // A clock that only moves forward (from an arbitrary origin), for elapsed
  // times: a step of the time of day never bends it. The host's is the
  // monotonic clock; a clock of its own making (simulated time) is already
  // that, so the default is getTime().
  virtual int getElapsed(struct timespec* now) { return getTime(now); }
  virtual int getResolution(struct timespec* res) = 0;     // the period in force
  virtual int setPeriod(long nanoseconds) = 0;             // request a clock period
  virtual int sleep(const struct timespec* duration) = 0;  // relative sleep
  // A new periodic tick source that runs on this clock; the caller owns it.
  // nullptr (errno set) on failure. The default is a host tick source.
  virtual KaTickSource* newTickSource();
};

void kaSetClock(KaClock* clock);  // nullptr puts the host clock back
KaClock* kaClock();               // the clock in use
KaClock* kaHostClock();           // the host clock, whichever clock is in use

#endif
