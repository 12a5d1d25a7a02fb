// A control program on the simulated arm that records, every tick of a
// 1000 ticks/s loop, what it read, what it commanded and where the arm
// truly was, into the binary file named by its argument: the joints held by
// a PD with gravity compensation, the shoulder and elbow moved at 1 s, for 3
// simulated seconds. Its set-up comes from the environment (KA_SIM_*).
#include <stdio.h>

#include "driver/KaIPBoardSTG.h"
#include "matrix/KaVector6.h"
#include "robot/eom560.h"
#include "sim/KaSimRig.h"
#include "utility/KaTimer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: simarm_recorder FILE\n");
    return 2;
  }
  FILE* out = fopen(argv[1], "wb");
  if (!out) {
    perror("simarm_recorder: can't open the recording");
    return 1;
  }
  KaSimRig& rig = kaSimRig();
  KaIPBoardSTG arm(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  KaTimer timer(1000);
  if (arm.flag() != 1 || timer.start() != 1) {
    fclose(out);
    return 1;
  }
  const float kp[6] = {2500, 1600, 1600, 400, 100, 100};
  const float kv[6] = {100, 80, 80, 40, 20, 20};
  float q0[6], q[6], dq[6], tau[6], f[6];
  arm.jointPosition(q0);
  for (int k = 0; k < 3000; k++) {
    arm.jointPosition(q);
    arm.jointVelocity(q, dq);
    KaVector6 qv(q[0], q[1], q[2], q[3], q[4], q[5]), g;
    eomInit(qv);
    eomGetGravity(g);
    for (int j = 0; j < 6; j++) {
      const float goal = q0[j] + (k >= 1000 && (j == 1 || j == 2) ? 0.2f : 0.0f);
      tau[j] = -kp[j] * (q[j] - goal) - kv[j] * dq[j] + g.elementAt(j);
    }
    arm.jointForce(tau);
    if (arm.forceSensor(f) != 1)
      for (int j = 0; j < 6; j++) f[j] = 0.0f;
    double truth[6];
    for (int j = 0; j < 6; j++) truth[j] = rig.arm().q(j);
    const double now = rig.time().now();
    fwrite(&now, sizeof now, 1, out);
    fwrite(q, sizeof q, 1, out);
    fwrite(tau, sizeof tau, 1, out);
    fwrite(f, sizeof f, 1, out);
    fwrite(truth, sizeof truth, 1, out);
    timer.wait();
  }
  return fclose(out) == 0 ? 0 : 1;
}
