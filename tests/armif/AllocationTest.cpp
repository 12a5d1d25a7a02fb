// A servo tick through either arm interface allocates nothing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <new>

#include "ArmRig.h"
#include "driver/KaIPBoardSTG.h"
#include "driver/KaIPBoardTRC.h"

namespace {
long allocations_G = 0;
}

// The replacements pair malloc with free; the compiler, seeing free() of
// what it knows as operator new's memory, would warn about the pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  allocations_G++;
  if (void* p = malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {

class ServoTickAllocation : public ArmRig {
protected:
  long allocationsOverTicks(KaIPBoardIntf& arm) {
    float q[6], dq[6], tau[6], f[6], a[6];
    const long before = allocations_G;
    for (int k = 0; k < 200; k++) {
      stg.addCount(0, 3);
      trc.addJointCounts(0, 3);
      arm.jointPosition(q);
      arm.jointVelocity(q, dq);
      arm.forceSensor(f);
      arm.accelSensor(a);
      for (int i = 0; i < 6; i++) tau[i] = -10 * q[i] - dq[i];
      arm.jointForce(tau);
    }
    return allocations_G - before;
  }
};

TEST_F(ServoTickAllocation, TheServoToGoInterface) {
  KaIPBoardSTG arm(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  ASSERT_EQ(1, arm.flag());
  EXPECT_EQ(0, allocationsOverTicks(arm));
}

TEST_F(ServoTickAllocation, TheTrcInterface) {
  KaIPBoardTRC arm(1000, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
  ASSERT_EQ(1, arm.flag());
  EXPECT_EQ(0, allocationsOverTicks(arm));
}

}  // namespace
