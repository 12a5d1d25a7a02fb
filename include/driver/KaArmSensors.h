#ifndef KA_ARM_SENSORS_H
#define KA_ARM_SENSORS_H

#include <memory>

class KaForceSensorIntf;
class KaAccelSensorIntf;

// The force sensor and the accelerometer of an arm interface, chosen by
// their ids (see KaIPBoardIntf.h) and owned here. Every arm interface holds
// one and forwards its sensor operations to it, so the ids mean the same
// sensors and a missing sensor is handled the same way whatever boards drive
// the arm.
//
// Ids: KA_EMPTY_ID means absent; KA_ATI_FS_ID, KA_JR3_ISA_FS_ID and
// KA_JR3_PCI_FS_ID (read on KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0)
// name those force sensors, any other force-sensor id is the number of a
// Zebra sensor. The only accelerometer is the JR3 PCI one: any other
// accelerometer id stops the program on an assertion when build() runs.
//
// A sensor found unusable by build() is released and its id becomes
// KA_EMPTY_ID; its operations then return 0 and touch nothing, and its getter
// returns null. Destruction releases both sensors. Single-threaded, like the
// arm interface that holds it.
class KaArmSensors {
public:
  // Keeps the ids; nothing is built yet.
  KaArmSensors(int fsID, int accelID);
  ~KaArmSensors();

  // Builds the sensors the ids name, the force sensor first. A sensor whose
  // flag() is not 1 is dropped, and so is one whose zero() does not return 1
  // when zeroNow is 1; the other sensor is still built. 1 when no sensor was
  // dropped.
  int build(int zeroNow);

  // Marks both sensors absent without building them: for an arm interface
  // whose boards failed.
  void clear();

  // Zeroes each sensor whose id is present, the force sensor first, and
  // stops at the first that fails (or was never built): 0 then, else 1.
  int zero();

  // The arm interface's sensor operations: the sensor (or null), its six
  // values, and taking its present reading as offset; 0 without it.
  KaForceSensorIntf* forceSensor();
  int forceSensor(float* f);
  int forceSensorZero();
  KaAccelSensorIntf* accelSensor();
  int accelSensor(float* a);
  int accelSensorZero();

private:
  KaArmSensors(const KaArmSensors&) = delete;
  KaArmSensors& operator=(const KaArmSensors&) = delete;

  // Releases both sensors; the ids are left as they are.
  void release();

  std::unique_ptr<KaForceSensorIntf> fs_;
  std::unique_ptr<KaAccelSensorIntf> accel_;
  int fsID_;
  int accelID_;
};

#endif
