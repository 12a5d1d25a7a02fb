/*
 * Keeps one record that all fake arms share; reset before building one.
 */
#include "FakeArm.h"

#include <string.h>

#include "arm3Internal.h"

ArmRecord arm;

void resetArm() { arm = ArmRecord(); }

KaIPBoardIntf* arm3NewArmInterface(int servoRate) { return new FakeArm(servoRate); }
