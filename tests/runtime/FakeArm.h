#ifndef KA_TEST_FAKE_ARM_H
#define KA_TEST_FAKE_ARM_H

// An arm interface that records what the runtime asks of it, linked in place
// of the runtime's own (arm3NewArmInterface). Its record outlives the arm, so
// a test can look at what happened at and after a shutdown.

#include <signal.h>
#include <unistd.h>

#include "driver/KaIPBoardIntf.h"

struct ArmRecord {
  int built;
  int destroyed;
  int servoRate;
  // Order of events: each stamp is the value of `clock` when it happened.
  int clock;
  int powerOnAt, powerOffAt, destroyedAt;
  int powerOn, powerOff, zero, handOpen, handClose;
  int positionCalls, velocityCalls, forceCalls;
  int lastForceAt;
  float position[6];   // what jointPosition reports
  float velocity[6];   // what jointVelocity reports
  float velocityQ[6];  // the positions the last jointVelocity was given
  float tau[6];        // the torques of the last jointForce, as given
  // Sensors: present, result of a read or zero, values of a read.
  int forceSensor, forceResult;
  float force[6];
  int accelSensor, accelResult;
  float accel[6];
  // 1: the arm part failed to build (flag 0, armUsable 0); powering it or
  // writing a torque then ends the process with status 9 and "arm touched".
  int unusable;
  // 1: a sensor failed to build (flag 0) while the arm part works.
  int sensorFailed;
  // Raised inside the first power-off of a powered arm (a signal that comes
  // while the runtime stops the arm); 0: none.
  int signalAtPowerOff;
  // The torque at full scale the arm says it has; all zero: it knows none.
  float fullScale[6];
  // Called inside powerOn (a set-up that takes its time); null: none.
  void (*atPowerOn)();
};

extern ArmRecord arm;  // zeroed by resetArm()

void resetArm();

class FakeArm : public KaIPBoardIntf {
public:
  explicit FakeArm(int servoRate) {
    arm.built++;
    arm.servoRate = servoRate;
  }
  ~FakeArm() override {
    arm.destroyed++;
    arm.destroyedAt = ++arm.clock;
  }
  int flag() override { return arm.unusable || arm.sensorFailed ? 0 : 1; }
  int armUsable() const override { return arm.unusable ? 0 : 1; }
  const char* armFailure() const override {
    return arm.unusable ? "no I/O privilege for the fake board" : "";
  }
  int jointTorqueFullScale(float* limit) const override {
    if (!(arm.fullScale[0] > 0.0f)) return 0;
    for (int i = 0; i < 6; i++) limit[i] = arm.fullScale[i];
    return 1;
  }
  static void refuseIfUnusable() {
    if (!arm.unusable) return;
    if (write(2, "arm touched\n", 12) < 0) _exit(8);
    _exit(9);
  }
  int zero() override { return ++arm.zero, 1; }
  int powerOn() override {
    refuseIfUnusable();
    arm.powerOn++;
    arm.powerOnAt = ++arm.clock;
    if (arm.atPowerOn) arm.atPowerOn();
    return 1;
  }
  int powerOff() override {
    arm.powerOff++;
    arm.powerOffAt = ++arm.clock;
    const int signo = arm.powerOn ? arm.signalAtPowerOff : 0;
    arm.signalAtPowerOff = 0;
    if (signo) raise(signo);
    return 1;
  }
  int thermostat() override { return 1; }
  int calibrationCheck() override { return 1; }
  int calibrationSet() override { return 1; }
  int jointForce(float* t) override {
    refuseIfUnusable();
    arm.forceCalls++;
    arm.lastForceAt = ++arm.clock;
    for (int i = 0; i < 6; i++) arm.tau[i] = t[i];
    return 1;
  }
  int jointForceArm(float* t) override { return jointForce(t); }
  int jointForceBase(float*) override { return 0; }
  int gripperForce(float*) override { return 0; }
  int jointPosition(float* q) override {
    arm.positionCalls++;
    for (int i = 0; i < 6; i++) q[i] = arm.position[i];
    return 1;
  }
  int jointPositionArm(float* q) override { return jointPosition(q); }
  int jointPositionBase(float*) override { return 0; }
  int gripperPosition(float*) override { return 0; }
  int jointVelocity(float* q, float* dq) override {
    arm.velocityCalls++;
    for (int i = 0; i < 6; i++) {
      arm.velocityQ[i] = q[i];
      dq[i] = arm.velocity[i];
    }
    return 1;
  }
  int jointVelocityArm(float* q, float* dq) override { return jointVelocity(q, dq); }
  int jointVelocityBase(float*, float*) override { return 0; }
  int gripperVelocity(float*, float*) override { return 0; }
  int handOpen() override { return ++arm.handOpen, 1; }
  int handClose() override { return ++arm.handClose, 1; }
  KaForceSensorIntf* forceSensor() override {
    return arm.forceSensor ? reinterpret_cast<KaForceSensorIntf*>(&arm) : nullptr;
  }
  int forceSensor(float* f) override {
    if (!arm.forceSensor) return 0;
    for (int i = 0; i < 6; i++) f[i] = arm.force[i];
    return arm.forceResult;
  }
  int forceSensorZero() override { return arm.forceSensor ? arm.forceResult : 0; }
  KaAccelSensorIntf* accelSensor() override {
    return arm.accelSensor ? reinterpret_cast<KaAccelSensorIntf*>(&arm) : nullptr;
  }
  int accelSensor(float* a) override {
    if (!arm.accelSensor) return 0;
    for (int i = 0; i < 6; i++) a[i] = arm.accel[i];
    return arm.accelResult;
  }
  int accelSensorZero() override { return arm.accelSensor ? arm.accelResult : 0; }
};

#endif
