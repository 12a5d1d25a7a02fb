// A servo tick through either arm interface allocates nothing.
#include <gtest/gtest.h>

#include <memory>

#include "ArmRig.h"
#include "driver/KaIPBoardSTG.h"
#include "driver/KaIPBoardTRC.h"
#include "support/AllocationCounter.h"

namespace {

class ServoTickAllocation : public ArmRig {
protected:
  // Returns how far the allocation count rises over 200 ticks, each reading the sensors and
  // commanding torques computed from them. The buffers are plain arrays, so they add nothing to
  // it.
  long allocationsOverTicks(KaIPBoardIntf& arm) {
    float q[6], dq[6], tau[6], f[6], a[6];
    const long before = allocationCount();
    for (int k = 0; k < 200; k++) {
      // Both stg and trc move, so the same loop serves either interface.
      stg.addCount(0, 3);
      trc.addJointCounts(0, 3);
      arm.jointPosition(q);
      arm.jointVelocity(q, dq);
      arm.forceSensor(f);
      arm.accelSensor(a);
      for (int i = 0; i < 6; i++) tau[i] = -10 * q[i] - dq[i];
      arm.jointForce(tau);
    }
    return allocationCount() - before;
  }
};

TEST_F(ServoTickAllocation, TheServoToGoInterface) {
  KaIPBoardSTG arm(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  ASSERT_EQ(1, arm.flag());
  // The count starts inside the helper, so what the constructor allocates is left out.
  EXPECT_EQ(0, allocationsOverTicks(arm));
}

TEST_F(ServoTickAllocation, TheTrcInterface) {
  KaIPBoardTRC arm(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  // Stops here if construction failed, as ticks on a dead arm would prove little.
  ASSERT_EQ(1, arm.flag());
  EXPECT_EQ(0, allocationsOverTicks(arm));
}

}  // namespace
