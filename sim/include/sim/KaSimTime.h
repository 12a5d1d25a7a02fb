#ifndef KA_SIM_TIME_H
#define KA_SIM_TIME_H

#include <atomic>
#include "sim/KaSimLock.h"
#include <vector>

#include "platform/KaClock.h"

// Simulated hardware that moves with simulated time: the simulated arm, a
// board's counters, a sensor's filter.
//
// step(now, dt) carries the device from simulated time `now` to `now + dt`
// (seconds). A device that integrates more finely subdivides dt itself.
class KaSimStepper {
public:
  virtual ~KaSimStepper() {}
  virtual void step(double now, double dt) = 0;
};

// The simulator's clock. Once installed it is the clock in use (kaClock()):
// every clock read, sleep and tick source of the framework follows simulated
// time, so a control program built against the simulator never misses a
// tick because the host ran it late; the simulated hardware simply waits.
//
// Simulated time starts at 0 and moves only when someone advances it:
//   - advance(dt) steps every registered stepper over dt, in registration
//     order, then moves the clock;
//   - a tick source's wait advances to its next expiration, a sleep by its
//     duration (both through advance).
// Paced (the default), a wait or a sleep then blocks until the host's
// monotonic clock has caught up with simulated time, so the program runs at
// real speed; when the program runs slower than that, pacing restarts from
// the present instead of hurrying to catch up. Unpaced, they return at once:
// runs are as fast as the machine allows and give identical times and tick
// counts every time.
//
// Time is kept in whole nanoseconds. One thread advances the clock (the
// servo thread); now() may be read from any thread. Steppers are not owned
// and are registered before the loop starts.
class KaSimTime : public KaClock {
public:
  KaSimTime();
  ~KaSimTime() override;

  // Makes this the clock in use; uninstall() puts the host clock back (only
  // if this clock is the one in use). Build timers after installing.
  void install();
  void uninstall();
  bool installed() const;

  // A lock held over each step of every stepper (null: none, the default);
  // a rig shares its own with its bus.
  void setStepLock(KaSimLock* lock) { stepLock_ = lock; }

  void addStepper(KaSimStepper* stepper);     // stepped after those already added
  void removeStepper(KaSimStepper* stepper);  // no effect if not registered

  // Steps the hardware over dt seconds (rounded to whole nanoseconds) and
  // moves the clock. dt <= 0 does nothing. Never paces.
  void advance(double dt);
  void advanceNs(long long dtNs);

  double now() const;       // simulated seconds since the start
  long long nowNs() const;  // the same, in nanoseconds

  // Fault: the next tick a tick source waits for comes `ns` late (simulated
  // time moves on by that much first, as when the host ran the program
  // late), so the program finds ticks gone by. Delays add up until taken.
  void delayNextTick(long long ns) {
    if (ns > 0) tickDelayNs_ += ns;
  }
  // The delay pending, cleared (for tick sources).
  long long takeTickDelay() {
    long long d = tickDelayNs_;
    tickDelayNs_ = 0;
    return d;
  }

  void setPaced(bool paced);
  bool paced() const { return paced_; }

  // Back to time 0 with no clock period requested; steppers stay registered.
  void reset();

  // The clock interface: real-time clock = simulated time; sleeps advance it.
  int getTime(struct timespec* now) override;
  int getResolution(struct timespec* res) override;
  int setPeriod(long nanoseconds) override;
  int sleep(const struct timespec* duration) override;
  KaTickSource* newTickSource() override;

  // Blocks, when paced, until the host clock has caught up with simulated
  // time. Used by sleeps and tick sources after they advance.
  void pace();

private:
  KaSimTime(const KaSimTime&) = delete;
  KaSimTime& operator=(const KaSimTime&) = delete;

  std::atomic<long long> nowNs_;
  long periodNs_;  // the clock period granted; 0 before any request
  bool paced_;
  bool anchored_;
  long long anchorSimNs_;   // simulated time at the pacing anchor
  long long anchorHostNs_;  // host monotonic time at the pacing anchor
  long long tickDelayNs_;
  std::vector<KaSimStepper*> steppers_;
  KaSimLock* stepLock_;
};

// The process-wide simulated time, not installed until someone calls
// kaSimTime().install() (or the program links ka_sim_time_default).
KaSimTime& kaSimTime();

#endif
