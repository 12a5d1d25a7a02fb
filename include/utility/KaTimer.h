#ifndef KA_TIMER_H
#define KA_TIMER_H

#include <memory>

class KaTickSource;
class KaUtility;

// Paces a loop at a fixed frequency.
//
// The timer asks the clock in use for a clock period equal to the loop
// period and ticks at the period granted (period()). start() arms a periodic
// tick source whose expirations queue up; wait() blocks for the next tick
// and returns how many further ticks had already expired, i.e. the ticks
// the owner missed since its previous wait (0 when it was in time).
//
// Frequencies are clamped to 0.01 .. 99999.99999999999 Hz (just below
// 100000), with a message on standard output. Errors are printed on standard
// output as "KaTimer:: Error(): <text>". On simulated time, wait() advances
// the simulated clock by one period instead of sleeping for it.
//
// One thread owns the timer. The tick source is taken from the clock in use
// when the timer is built, so install simulated time before building one.
class KaTimer {
public:
  explicit KaTimer(double frequency);  // frequency in Hz
  ~KaTimer();

  int flag() const { return flag_; }         // 1 when the timer is usable
  double period() const { return period_; }  // tick period in force, seconds

  int start();  // first tick one period from now; 1, or 0 on failure
  int wait();   // ticks missed since the previous wait; 0 on failure
  // Seconds since construction or the last zero(), on the clock that only
  // moves forward: setting the time of day never bends or reverses it.
  double time();
  double timeGlobal();       // the real-time clock (time of day), seconds
  int zero();                // time() restarts from 0; returns 1
  int selfTest(int rounds);  // prints a trace of `rounds` ticks; 1, or 0 on failure

private:
  KaTimer(const KaTimer&) = delete;
  KaTimer& operator=(const KaTimer&) = delete;

  int Initialize();
  int Error(const char* text);
  int Quit();

  int flag_;
  double period_;
  std::unique_ptr<KaTickSource> timer_;  // the periodic tick source; null when none could be made
  double startTime_;                     // the origin of time(), on the elapsed-time clock
  std::unique_ptr<KaUtility> utility_;
};

#endif
