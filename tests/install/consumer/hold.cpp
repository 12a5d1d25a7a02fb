// Holds the arm's three servoed joints where they stand for a few seconds
// with a PD law. With --run it drives the arm; without it, it only checks
// that it is ready to (on the simulated arm, that the arm's model loaded).
#include <stdio.h>
#include <string.h>

#include "runtime/arm3.h"

#ifdef HOLD_SIMULATED
#include "sim/KaSimRig.h"
#ifndef KA_SIM_ARM_PARAM_FILE
#error "the simulated-arm backend names no parameter file"
#endif
#endif

namespace {

int hold(float seconds) {
  const float kp[3] = {1600.0f, 1600.0f, 100.0f};
  const float kv[3] = {80.0f, 80.0f, 20.0f};
  float q0[3], q[3], dq[3], t[3];
  InitManipulator(1000);
  GetPos(q0);
  while (GetTime() < seconds) {
    WaitNextTick();
    GetPos(q);
    GetVel(dq);
    for (int i = 0; i < 3; i++) t[i] = kp[i] * (q0[i] - q[i]) - kv[i] * dq[i];
    SetTorque(t);
  }
  ShutDown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--run") == 0) return hold(3.0f);
  if (GetTime() != 0.0f) {
    fprintf(stderr, "hold: a servo timer runs before InitManipulator\n");
    return 1;
  }
#ifdef HOLD_SIMULATED
  if (kaSimRig().flag() != 1 || kaSimRig().arm().flag() != 1) {
    fprintf(stderr, "hold: the simulated arm did not load %s\n", KA_SIM_ARM_PARAM_FILE);
    return 1;
  }
  printf("hold: simulated arm loaded %s\n", KA_SIM_ARM_PARAM_FILE);
#endif
  return 0;
}
