#ifndef KA_TEST_SIM_ARM_RIG_H
#define KA_TEST_SIM_ARM_RIG_H

#include <memory>

#include "driver/KaIPBoardIntf.h"
#include "driver/KaIPBoardSTG.h"
#include "driver/KaIPBoardTRC.h"
#include "sim/KaSimRig.h"

// A rig on unpaced time with the arm interface its wiring calls for (arm id
// 1, JR3 PCI force sensor and accelerometer, as every caller builds it), at
// 1000 ticks per second. The model arm unless asked for another.
struct SimArmRig {
  explicit SimArmRig(int wiring, const float* pose = nullptr, int trcCalibrated = 1,
                     int armKind = KA_SIM_ARM_MODEL) {
    KaSimRigConfig c;
    c.wiring = wiring;
    c.arm = armKind;
    c.paced = 0;
    c.trcCalibrated = trcCalibrated;
    if (pose)
      for (int i = 0; i < 6; i++) c.pose[i] = pose[i];
    rig.reset(new KaSimRig(c));
    arm.reset(makeInterface(wiring));
  }

  static KaIPBoardIntf* makeInterface(int wiring) {
    if (wiring == KA_SIM_RIG_TRC)
      return new KaIPBoardTRC(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
    return new KaIPBoardSTG(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  }

  ~SimArmRig() {
    arm.reset();
    rig.reset();
  }

  std::unique_ptr<KaSimRig> rig;
  std::unique_ptr<KaIPBoardIntf> arm;
};

inline const char* wiringName(int wiring) { return wiring == KA_SIM_RIG_TRC ? "TRC" : "STG"; }

#endif
