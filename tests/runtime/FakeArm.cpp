#include "FakeArm.h"

#include <string.h>

#include "arm3Internal.h"

ArmRecord arm;

void resetArm() { memset(&arm, 0, sizeof(arm)); }

KaIPBoardIntf* arm3NewArmInterface(int servoRate) { return new FakeArm(servoRate); }
