#ifndef KA_BENCH_BARE_LOOP_H
#define KA_BENCH_BARE_LOOP_H

// The bare control loop a control program under the runtime is measured
// against: one servo tick on the simulated arm without the runtime, the
// ServoToGo arm interface read and written directly and a KaTimer whose
// wait moves the arm. A joint PD about kBenchBareLoopPose plus eom560's
// gravity torques, the shoulder swinging slowly so that the arm keeps
// moving.

#include <math.h>

#include "driver/KaIPBoardIntf.h"
#include "matrix/KaVector6.h"
#include "robot/eom560.h"
#include "sim/KaSimTime.h"
#include "utility/KaTimer.h"

const float kBenchBareLoopPose[6] = {0.3f, -0.5f, 0.9f, 0.4f, 0.6f, -0.3f};

inline void benchBareLoopTick(KaIPBoardIntf& arm, KaTimer& timer, const KaSimTime& time) {
  static const float kp[6] = {2500, 1600, 1600, 400, 100, 100};
  static const float kv[6] = {100, 80, 80, 40, 20, 20};
  float q[6], dq[6], tau[6];
  arm.jointPosition(q);
  arm.jointVelocity(q, dq);
  KaVector6 qv(q[0], q[1], q[2], q[3], q[4], q[5]), g;
  eomInit(qv);
  eomGetGravity(g);
  const float* start = kBenchBareLoopPose;
  const float goal1 = start[1] + 0.2f * sinf(0.5f * static_cast<float>(time.now()));
  for (int j = 0; j < 6; j++)
    tau[j] = -kp[j] * (q[j] - (j == 1 ? goal1 : start[j])) - kv[j] * dq[j] + g.elementAt(j);
  arm.jointForce(tau);
  timer.wait();
}

#endif
