#ifndef KA_STALL_LIMIT_H
#define KA_STALL_LIMIT_H

// How long, by default, a servo loop may go without completing a tick before
// the servo runtime's stall watchdog takes the arm as stuck and powers it
// down, in nanoseconds of the host's monotonic (wall) clock.
//
// It belongs to what the program drives, so the backend the program links
// defines it, like kaDefaultPortBus():
//   - the real arm (ka_backend_x86): 10 ms. A stuck program must not leave
//     its last torque on a moving arm for longer.
//   - a simulated arm, bench or bus (ka_backend_sim, ka_backend_simarm,
//     ka_backend_simarm_trc, ka_backend_simbench): 250 ms. A simulated arm
//     does not move while a busy host holds its program up, so such a hold-up
//     is no reason to stop it.
// The runtime raises it to at least three servo periods, caps it at twice
// this value (unless two periods are longer), and KA_SERVO_WATCHDOG_MS
// overrides it (KaServoWatchdog::limitFor).
long long kaDefaultStallLimitNs();

// The two values the backends give.
const long long KA_REAL_ARM_STALL_LIMIT_NS = 10000000LL;    // 10 ms
const long long KA_SIMULATED_STALL_LIMIT_NS = 250000000LL;  // 250 ms

#endif
