// The generic model's evaluations allocate nothing once built, counted at
// malloc (support/AllocationCounter.h), so that what the dynamics and matrix
// libraries allocate underneath is seen too.

#include <gtest/gtest.h>

#include "ParamFile.h"
#include "robot/KaRobot.h"
#include "support/AllocationCounter.h"

namespace {

struct MotionCase {
  const char* name;
  float dq[6];  // a joint slower than KaRobot::kRestVelocity is at rest
};

const MotionCase kMotions[] = {
    {"at rest", {0, 0, 0, 0, 0, 0}},
    {"moving", {0.3f, -0.2f, 0.4f, 0.5f, -0.6f, 0.7f}},
    {"one joint at rest", {0.3f, 0, 0.4f, 0.5f, -0.6f, 0.7f}},
};

TEST(RobotModelAllocation, EvaluationsAllocateNothingAfterTheFirst) {
  if (!allocationCounterSeesMalloc())
    GTEST_SKIP() << "sanitizer build: malloc is not counted, and the model allocates through malloc";
  for (int type = 0; type <= 1; type++) {
    for (const MotionCase& m : kMotions) {
      SCOPED_TRACE(std::string(m.name) + (type ? ", friction modelled" : ", no friction"));
      KaRobot robot(6, pumaParamFile(), type, 0);
      ASSERT_EQ(robot.flag(), 1);
      KaJointState* s = robot.jointState();
      float M[36], G[6], J[36];
      for (int i = 0; i < 6; i++) {
        s->q()[i] = 0.2f * i - 0.4f;
        s->dq()[i] = m.dq[i];
        robot.jointAcceleration()[i] = 0.5f - 0.2f * i;
        robot.jointForce()[i] = 3.0f * i - 6.0f;
      }
      auto evaluate = [&] {
        int ok = robot.invDynamics();
        ok &= robot.fwdDynamics();
        ok &= robot.inertiaMatrix(M);
        ok &= robot.gravity(G);
        ok &= robot.jacobian(J);
        robot.updateTransform();
        return ok;
      };
      ASSERT_EQ(evaluate(), 1);  // warm-up: whatever a first call sets up

      const long before = allocationCount();
      int ok = 1;
      for (int n = 0; n < 50; n++) {
        s->q()[n % 6] += 0.01f;
        ok &= evaluate();
      }
      EXPECT_EQ(allocationCount() - before, 0);
      EXPECT_EQ(ok, 1);
    }
  }
}

}  // namespace
