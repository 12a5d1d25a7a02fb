/*
 * Builds the arm interface on the ServoToGo board driver.
 */
#include "arm3Internal.h"

#include "driver/KaIPBoardSTG.h"

KaIPBoardIntf* arm3NewArmInterface(int servoRate) {
  // KA_EMPTY_ID fills the places of devices not fitted.
  return new KaIPBoardSTG(servoRate, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID);
}
