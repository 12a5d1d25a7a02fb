/*
 * Owns an arm's optional force and acceleration sensors, chosen by ID. The constructor only
 * records the IDs; build creates the drivers, and the reading and zeroing calls work on whatever
 * it kept. A sensor that fails in build has its ID set to empty, and from then on counts as not
 * fitted.
 */
#include "driver/KaArmSensors.h"

#include <assert.h>

#include "driver/KaAccelSensorJr3PCI.h"
#include "driver/KaForceSensorATI.h"
#include "driver/KaForceSensorJr3ISA.h"
#include "driver/KaForceSensorJr3PCI.h"
#include "driver/KaForceSensorZebra.h"
#include "driver/KaIPBoardIntf.h"

KaArmSensors::KaArmSensors(int fsID, int accelID) : fsID_(fsID), accelID_(accelID) {}

KaArmSensors::~KaArmSensors() { release(); }

void KaArmSensors::release() {
  fs_.reset();
  accel_.reset();
}

int KaArmSensors::build(int zeroNow) {
  // Old drivers go before new ones are made; otherwise both would exist at once while the new
  // constructor runs.
  release();
  // A sensor that cannot be used drops only itself: the other sensor is
  // still built.
  int ok = 1;
  switch (fsID_) {
    case KA_EMPTY_ID:
      break;
    case KA_ATI_FS_ID:
      fs_.reset(new KaForceSensorATI());
      break;
    case KA_JR3_ISA_FS_ID:
      fs_.reset(new KaForceSensorJr3ISA());
      break;
    case KA_JR3_PCI_FS_ID:
      fs_.reset(new KaForceSensorJr3PCI(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0));
      break;
    default:
      // Any other ID is handed on to the Zebra driver, which receives the number itself.
      fs_.reset(new KaForceSensorZebra(fsID_));
      break;
  }
  // Zeroing is tried only on a usable sensor and only on request. Since the ID is cleared too, a
  // later build does not retry this sensor, and zero no longer fails because of it.
  if (fs_ && (fs_->flag() != 1 || (zeroNow == 1 && fs_->zero() != 1))) {
    fs_.reset();
    fsID_ = KA_EMPTY_ID;
    ok = 0;
  }

  if (accelID_ != KA_EMPTY_ID) {
    assert(accelID_ == KA_JR3_PCI_ACCEL_ID);
    accel_.reset(new KaAccelSensorJr3PCI());
    if (accel_->flag() != 1 || (zeroNow == 1 && accel_->zero() != 1)) {
      accel_.reset();
      accelID_ = KA_EMPTY_ID;
      ok = 0;
    }
  }
  return ok;
}

void KaArmSensors::clear() {
  release();
  fsID_ = accelID_ = KA_EMPTY_ID;
}

int KaArmSensors::zero() {
  // An absent sensor counts as success, but one that is configured and not yet built is a failure.
  // If the force sensor fails, the accelerometer is not zeroed.
  if (fsID_ != KA_EMPTY_ID && (!fs_ || fs_->zero() != 1)) return 0;
  if (accelID_ != KA_EMPTY_ID && (!accel_ || accel_->zero() != 1)) return 0;
  return 1;
}

KaForceSensorIntf* KaArmSensors::forceSensor() { return fs_.get(); }

// Returns 0 both for no sensor and for a failed reading; without a sensor the array is left
// untouched.
int KaArmSensors::forceSensor(float* f) {
  if (fsID_ == KA_EMPTY_ID || !fs_) return 0;
  return fs_->values(f) == 1 ? 1 : 0;
}

int KaArmSensors::forceSensorZero() {
  if (fsID_ == KA_EMPTY_ID || !fs_) return 0;
  return fs_->zero() == 1 ? 1 : 0;
}

KaAccelSensorIntf* KaArmSensors::accelSensor() { return accel_.get(); }

int KaArmSensors::accelSensor(float* a) {
  if (accelID_ == KA_EMPTY_ID || !accel_) return 0;
  return accel_->values(a) == 1 ? 1 : 0;
}

int KaArmSensors::accelSensorZero() {
  if (accelID_ == KA_EMPTY_ID || !accel_) return 0;
  return accel_->zero() == 1 ? 1 : 0;
}
