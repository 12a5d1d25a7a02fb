#ifndef KA_ITIMER_H
#define KA_ITIMER_H

// Paces a loop by counting clock interrupts.
//
// A process-wide counter advances 2000 times per second (every 0.5 ms) once
// start() has run; every ticks()-th count a pulse is queued, and wait()
// blocks for a pulse and then takes and clears the count in one atomic step.
// On time, wait() returns ticks(); more means the loop was late by
// (count - ticks()) x 0.5 ms.
//
// Frequencies are clamped to 2 .. 2000 Hz with a message on standard output;
// ticks() = 2000 / frequency (integer division). Building a timer asks the
// clock in use for a 0.5 ms clock period. Errors are printed on standard
// output as "KaITimer:: Error(): <text>".
//
// The counter and the pulses are process-wide: one KaITimer is active per
// process. The counting runs on a thread of its own, which inherits the
// scheduling policy and priority of the thread that calls start(). The
// counter always follows the host's monotonic clock, also when the program
// runs on simulated time; time() and usleep() follow the clock in use.
class KaITimer {
public:
  explicit KaITimer(int frequency);  // frequency in Hz
  ~KaITimer();

  int flag() const { return flag_; }  // 1 when the timer is usable
  int frequency() const { return frequency_; }
  unsigned int ticks() const;  // counts per pulse

  int start();                    // starts counting; 1, or 0 on failure
  int wait();                     // counts since the previous wait or zero; 0 on failure
  int zero();                     // clears the count, makes sure of the clock period; 1, or 0
  double time();                  // the real-time clock in seconds; 0 after a clock error
  int usleep(long microseconds);  // 1, or 0 if the sleep failed (negative durations fail)
  int selfTest(int rounds);       // prints a trace of `rounds` pulses; 1, or 0 on failure

private:
  KaITimer(const KaITimer&) = delete;
  KaITimer& operator=(const KaITimer&) = delete;

  int Initialize();
  int Resolution();
  int Error(const char* text);
  int Quit();

  int flag_;
  int frequency_;
  int interruptID_;  // 0 while this timer's counting runs; -1 otherwise
};

#endif
