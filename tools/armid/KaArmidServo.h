#ifndef KA_ARMID_SERVO_H
#define KA_ARMID_SERVO_H

#include <atomic>
#include <string>
#include <vector>

class KaIPBoardIntf;

// What armid plays on the arm: per servo tick the desired joint positions
// and velocities, the feed-forward torque (all six joints, element 0 for
// joint 1; rad, rad/s, N m) and the phase the tick belongs to. Made and
// checked before the arm is powered; the servo loop only reads it.
struct KaArmidPlan {
  enum Phase { LEAD_IN = 0, EXCITATION = 1, BRIDGE = 2, VALIDATION = 3, LEAD_OUT = 4 };
  double rate = 1000.0;
  int ticks = 0;
  std::vector<float> qd, dqd, ff;  // 6 per tick
  std::vector<unsigned char> phase;
};

// What the servo loop saw: per tick the joint positions read and the joint
// torques commanded (before the arm interface turns them into motor
// torques). Sized and touched before the arm is powered.
struct KaArmidRecord {
  int ticks = 0;  // ticks recorded
  std::vector<float> q, tau;
};

// Plays a plan on the arm as one servo session (safety/KaServoSession.h):
// the arm's stop prepared before power-on and replayed by a fatal signal's
// handler, every stop signal ending the run at the next tick, a stall
// watchdog that powers the arm down when the loop stops ticking; and a
// tracking limit of its own.
// The loop is a joint PD about the plan plus its feed-forward; it allocates
// nothing, prints nothing and waits only for its tick.
class KaArmidServo {
public:
  enum Result { DONE = 0, REFUSED, SIGNAL, STALLED, TRACKING, OVERRUN };

  // Tracking error beyond which the run stops, rad.
  static constexpr float kTrackingLimit = 0.25f;

  // Runs the plan. `why` says what ended a run that was not DONE; *signo
  // the stop signal (for SIGNAL). The arm is unpowered, with no torque
  // commanded, when this returns; a stop signal is still pending (the
  // caller lets it take its course once it has kept what it needs).
  static Result run(KaIPBoardIntf& arm, const KaArmidPlan& plan, KaArmidRecord& record, std::string& why,
                    int* signo);

  // The tick the loop is at, for a progress display on another thread.
  static std::atomic<int> tick;
};

#endif
