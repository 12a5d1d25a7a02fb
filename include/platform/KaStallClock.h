#ifndef KA_STALL_CLOCK_H
#define KA_STALL_CLOCK_H

// Whether what the program drives waits for it, asked by the servo session
// (KaServoSession::begin) to choose the clock its stall watchdog holds the
// servo loop to (KaServoWatchdog, KaStallJudge).
//
// It belongs to what the program drives, so the backend the program links
// defines it, like kaDefaultStallLimitNs():
//   - the real arm (ka_backend_x86): 0. The arm moves on, uncontrolled,
//     whenever its loop does not run, whatever held the loop up: every
//     nanosecond without a tick counts.
//   - a simulated arm, bench or bus (ka_backend_sim, ka_backend_simarm,
//     ka_backend_simarm_trc, ka_backend_simbench): 1. The plant steps only
//     when the program does, so a host that holds the program up puts
//     nothing at risk: the time the servo thread spent runnable but waiting
//     for a CPU is not held against it. A loop that spins or blocks in its
//     own code still stalls.
int kaPlantWaitsForProgram();

#endif
