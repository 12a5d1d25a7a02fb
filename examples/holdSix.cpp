// holdSix: a small complete control program for all six joints.
//
// It holds every joint of the arm where it stands with a PD law plus the
// gravity torques of the arm's model, through the six-joint calls GetPosAll,
// GetVelAll and SetTorqueAll (with SetTorqueAll the runtime adds no torque of
// its own to joints 1, 4 and 6: this program drives all six). At the console:
//
//   where   the time (s), the six joint angles (rad) and torques (N m)
//   exit    end
//
//   holdSix [SECONDS]   ends by itself after SECONDS (default: at "exit")
//
// Start it as any control program (scripts/run-session.sh holdSix_sim), or
// with gather and user by hand. docs/CONTROLLERS.md walks through it.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "matrix/KaVector6.h"
#include "robot/eom560.h"
#include "runtime/arm3.h"

namespace {

const int kRate = 1000;  // ticks per second
const double kHalfPi = 1.5707963267948966;
// Gains of joints 1 to 6: N m/rad and N m s/rad.
const float kKp[6] = {1600, 1600, 1600, 900, 100, 400};
const float kKv[6] = {80, 80, 80, 60, 20, 40};

// The runtime's two arrays as the six arm joints, joint 1 first. The first
// array holds joints 2, 3 and 5, the second joints 1, 4 and 6. Positions
// take joint 3 back from its pi/2 position to the model's angle (offset
// kHalfPi); velocities take no offset.
void toSix(const float first[3], const float second[3], double offset, float six[6]) {
  six[0] = second[0];
  six[1] = first[0];
  six[2] = static_cast<float>(first[1] + offset);
  six[3] = second[1];
  six[4] = first[2];
  six[5] = second[2];
}

// Six arm-joint torques as the runtime's two arrays (torques take no offset).
void fromSix(const float six[6], float first[3], float second[3]) {
  first[0] = six[1];
  first[1] = six[2];
  first[2] = six[4];
  second[0] = six[0];
  second[1] = six[3];
  second[2] = six[5];
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  double seconds = 0;  // 0: until "exit"
  if (argc > 2 || (argc == 2 && ((seconds = strtod(argv[1], nullptr)) <= 0 || !isfinite(seconds)))) {
    fprintf(stderr, "usage: holdSix [SECONDS]   (SECONDS a positive number)\n");
    return 2;
  }

  InitManipulator(kRate);  // waits for user (port 5100), then gather (port 5300)
  ServoPrintf("holdSix: running at %d ticks per second\n", kRate);

  float first[3], second[3], dfirst[3], dsecond[3];
  GetPosAll(first, second);
  float hold[6];
  toSix(first, second, kHalfPi, hold);  // the pose to hold: where the arm stands

  float q[6], dq[6], tau[6];
  char line[256];
  int done = 0;
  while (!done) {
    const float now = GetTime();
    GetPosAll(first, second);    // positions first,
    GetVelAll(dfirst, dsecond);  // then velocities, once a tick
    toSix(first, second, kHalfPi, q);
    toSix(dfirst, dsecond, 0.0, dq);

    KaVector6 q6(q[0], q[1], q[2], q[3], q[4], q[5]);
    KaVector6 g;
    eomInit(q6);
    eomGetGravity(g);
    for (int j = 0; j < 6; j++) tau[j] = kKp[j] * (hold[j] - q[j]) - kKv[j] * dq[j] + g.elementAt(j);
    float t[3], u[3];
    fromSix(tau, t, u);
    SetTorqueAll(t, u);

    if (RecvUserMessage(line, sizeof(line)) > 0) {
      if (strncmp(line, "exit", 4) == 0) {
        done = 1;
      } else if (strcmp(line, "where") == 0) {
        ServoPrintf(
            "holdSix: time %.3f s; joints 1-6 at %.4f %.4f %.4f %.4f %.4f %.4f rad; torques %.2f %.2f %.2f "
            "%.2f "
            "%.2f %.2f N m\n",
            now, q[0], q[1], q[2], q[3], q[4], q[5], tau[0], tau[1], tau[2], tau[3], tau[4], tau[5]);
      } else {
        ServoPrintf("holdSix: refused: <%s>; commands are \"where\" and \"exit\"\n", line);
      }
    }
    if (seconds > 0 && now >= seconds) done = 1;
    WaitNextTick();
  }
  ShutDown();
  printf("holdSix: end\n");
  return 0;
}
