#ifndef KA_IP_BOARD_INTF_H
#define KA_IP_BOARD_INTF_H

class KaForceSensorIntf;
class KaAccelSensorIntf;
class ServoToGo;

// Ids of the parts an arm interface drives. KA_EMPTY_ID marks a part as
// absent; any other arm, gripper or base id means present (every caller
// passes arm id 1). Force-sensor ids choose the sensor class (a Zebra sensor
// takes the id as its sensor number; the JR3 PCI sensor is read on input
// KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0); the only accelerometer is the
// JR3 PCI one.
#define KA_EMPTY_ID (-1)
#define KA_ZEBRA_SENSOR_0 0
#define KA_ZEBRA_SENSOR_1 1
#define KA_ZEBRA_SENSOR_2 2
#define KA_ATI_FS_ID 3
#define KA_JR3_ISA_FS_ID 4
#define KA_JR3_PCI_FS_ID 5
#define KA_JR3_PCI_ACCEL_ID 0

// The arm interface: the one abstract class through which the servo runtime,
// the robot facade and the diagnostics program talk to the PUMA 560, whatever
// boards drive it.
//
// Arrays belong to the caller and are never kept. Arm arrays hold six floats,
// element 0 for joint 1. Positions are joint-side radians (gear ratio and
// wrist coupling taken out), velocities radians per second, torques
// joint-side newton-metres. jointForce and jointForceArm convert the caller's
// array in place: on return elements 3 and 4 hold the wrist's motor-side
// torques. jointVelocity is called exactly once per servo tick, after
// jointPosition, with the positions it returned.
//
// Results: 1 for success; 0 for failure, for an absent part, or for an
// operation the implementation does not provide. Nothing throws; a failed
// construction shows only in flag(), and a part found unusable at
// construction gets the id KA_EMPTY_ID.
//
// Sensors: forceSensor(f) and accelSensor(a) read the sensor's six values,
// forceSensorZero and accelSensorZero take its present reading as offset;
// without the sensor they return 0 and touch nothing, and the getters return
// null. GetBoard gives the ServoToGo driver of an implementation that has one
// (null here).
//
// The arm part apart from the sensors: armUsable() is 1 when the arm can be
// driven (its board adapter was built, with the I/O privilege its ports
// need, and found its board), 0 otherwise, with armFailure() saying why. A
// sensor that failed makes flag() 0 and drops only itself: it never changes
// armUsable(), so a caller decides whether the arm may be powered from
// armUsable(), never from flag(). Without the privilege the first port
// instruction would end the program with the arm in an unknown state.
//
// The interface is used by one thread; destroying it releases its boards
// and sensors and leaves no torque commanded.
class KaIPBoardIntf {
public:
  virtual int flag() = 0;
  virtual int zero() = 0;
  virtual int powerOn() = 0;
  virtual int powerOff() = 0;
  virtual int thermostat() = 0;
  virtual int calibrationCheck() = 0;
  virtual int calibrationSet() = 0;
  virtual int jointForce(float* tau) = 0;
  virtual int jointForceArm(float* tau) = 0;
  virtual int jointForceBase(float* tau) = 0;
  virtual int gripperForce(float* f) = 0;
  virtual int jointPosition(float* q) = 0;
  virtual int jointPositionArm(float* q) = 0;
  virtual int jointPositionBase(float* q) = 0;
  virtual int gripperPosition(float* q) = 0;
  virtual int jointVelocity(float* q, float* dq) = 0;
  virtual int jointVelocityArm(float* q, float* dq) = 0;
  virtual int jointVelocityBase(float* q, float* dq) = 0;
  virtual int gripperVelocity(float* q, float* dq) = 0;
  virtual int handOpen() { return 0; }
  virtual int handClose() { return 0; }
  virtual KaForceSensorIntf* forceSensor() = 0;
  virtual int forceSensor(float* f) = 0;
  virtual int forceSensorZero() = 0;
  virtual KaAccelSensorIntf* accelSensor() = 0;
  virtual int accelSensor(float* a) = 0;
  virtual int accelSensorZero() = 0;
  virtual ServoToGo* GetBoard() { return 0; }
  virtual ~KaIPBoardIntf() {}
  virtual int armUsable() const = 0;
  // A phrase for a message ("no I/O privilege for the ServoToGo board at
  // 0x2A0"); "" while the arm part is usable.
  virtual const char* armFailure() const {
    return armUsable() ? "" : "the arm's board adapter was not built";
  }
  // The torque (N m) joint k + 1 gets when its amplifier's converter is at
  // full scale and every other joint's torque is zero, in limit[k],
  // k = 0..5: the most a torque can do on this board. 1 when the interface
  // knows it; 0 (limit untouched) when it does not.
  virtual int jointTorqueFullScale(float* limit) const {
    (void)limit;
    return 0;
  }
};

#endif
