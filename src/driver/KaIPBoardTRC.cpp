#include "driver/KaIPBoardTRC.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>

#include "KaPuma560Transmission.h"
#include "KaTRCCardRegisters.h"
#include "driver/KaEncoderPC7166.h"
#include "driver/KaTRCBoard.h"

namespace {

using KaPuma560Transmission::kWristC45;
using KaPuma560Transmission::kWristC46;
using KaPuma560Transmission::kWristC46t;
using KaPuma560Transmission::kWristC56;

// Velocity filter: derivative with a first-order low-pass at 100 rad/s.
const float kCutoff = 100.0f;

// Amplifier volts per newton-metre of motor-side torque, joints 1..6: the
// calibration of this arm's amplifiers behind the TRC card.
const float kMotorScale[6] = {-0.09147703f, 0.0533474f, -0.1066749f, 0.4932945f, 0.52142f, 0.4886656f};

}  // namespace

KaIPBoardTRC::KaIPBoardTRC(int servoRate, int armID, int gripperID, int fsID, int accelID, int baseID)
    : flag_(0),
      tick_((float)(1.0L / servoRate)),
      armID_(armID),
      gripperID_(gripperID),
      baseID_(baseID),
      sensors_(fsID, accelID) {
  for (int i = 0; i < 6; i++) {
    motorScale_[i] = gearRatio_[i] = jointPositionAtNest_[i] = 0.0f;
    qOld_[i] = dqOld_[i] = 0.0f;
  }
  if (armID == KA_EMPTY_ID) {
    printf("Error: invalid armID = %d\n", armID);
    flag_ = 0;
    return;
  }
  flag_ = Initialize();
  // The velocity estimate starts from the present pose whenever the arm is
  // usable, also when a sensor made the construction fail.
  if (armID_ != KA_EMPTY_ID) {
    KaIPBoardTRC::jointPosition(qOld_);
    if (gripperID_ != KA_EMPTY_ID) KaIPBoardTRC::gripperPosition(dqOld_);
  }
}

KaIPBoardTRC::~KaIPBoardTRC() {
  boardTRC_.reset();  // DACs to 0 V and arm power off first, then the drivers
  encoder2_.reset();
}

int KaIPBoardTRC::Initialize() {
  assert(armID_ != KA_EMPTY_ID);
  InitializeArm();
  InitializeGripper();
  InitializeBase();

  boardTRC_.reset(new KaTRCBoard());
  if (boardTRC_->flag() != 1) {
    // Nothing else is built: the other parts are absent as well.
    armID_ = gripperID_ = baseID_ = KA_EMPTY_ID;
    sensors_.clear();
    return 0;
  }

  // A part that cannot be used drops only itself: the others are still
  // built and the arm still zeroed.
  int ok = 1;
  if (gripperID_ != KA_EMPTY_ID || baseID_ != KA_EMPTY_ID) {
    encoder2_.reset(new KaEncoderPC7166());
    if (encoder2_->flag() != 1) {
      encoder2_.reset();
      gripperID_ = KA_EMPTY_ID;
      baseID_ = KA_EMPTY_ID;
      ok = 0;
    }
  }

  // The sensors are zeroed with the rest of the arm below.
  if (sensors_.build(0) != 1) ok = 0;
  const int zeroed = KaIPBoardTRC::zero();
  return ok == 1 && zeroed == 1 ? 1 : 0;
}

int KaIPBoardTRC::InitializeArm() {
  for (int i = 0; i < 6; i++) {
    motorScale_[i] = kMotorScale[i];
    gearRatio_[i] = KaPuma560Transmission::kGearRatio[i];
    jointPositionAtNest_[i] = 0.0f;
  }
  return 1;
}

int KaIPBoardTRC::InitializeGripper() { return 1; }

int KaIPBoardTRC::InitializeBase() { return 1; }

int KaIPBoardTRC::flag() { return flag_; }

int KaIPBoardTRC::armUsable() const {
  return armID_ != KA_EMPTY_ID && boardTRC_ && boardTRC_->flag() == 1 ? 1 : 0;
}

const char* KaIPBoardTRC::armFailure() const {
  if (armUsable()) return "";
  if (!boardTRC_) return "the TRC board adapter was not built (invalid arm id)";
  return boardTRC_->failure();
}

// As on the ServoToGo arm: each joint alone is bounded by its own motor's
// converter (the coupling's share on the motors before it is smaller than
// their full scale).
int KaIPBoardTRC::jointTorqueFullScale(float* limit) const {
  for (int i = 0; i < 6; i++)
    limit[i] = (float)(KaTRCCard::kDacFullScaleVolts / fabs((double)kMotorScale[i]));
  return 1;
}

int KaIPBoardTRC::zero() {
  assert(armID_ != KA_EMPTY_ID);
  if (!boardTRC_) return 0;
  if ((gripperID_ != KA_EMPTY_ID || baseID_ != KA_EMPTY_ID) && boardTRC_->calibrationCheck() != 1) {
    if (!encoder2_ || encoder2_->zero() != 1) return 0;
  }
  if (boardTRC_->zero() != 1) return 0;
  return sensors_.zero();
}

int KaIPBoardTRC::powerOn() {
  if (armID_ == KA_EMPTY_ID || !boardTRC_) return 0;
  return boardTRC_->powerOn() == 1 ? 1 : 0;
}

int KaIPBoardTRC::powerOff() {
  if (armID_ == KA_EMPTY_ID || !boardTRC_) return 0;
  return boardTRC_->powerOff() == 1 ? 1 : 0;
}

int KaIPBoardTRC::thermostat() {
  if (armID_ == KA_EMPTY_ID || !boardTRC_) return 0;
  return boardTRC_->thermostat() == 1 ? 1 : 0;
}

int KaIPBoardTRC::calibrationCheck() {
  if (armID_ == KA_EMPTY_ID || !boardTRC_) return 0;
  return boardTRC_->calibrationCheck() == 1 ? 1 : 0;
}

int KaIPBoardTRC::calibrationSet() {
  if (armID_ == KA_EMPTY_ID || !boardTRC_) return 0;
  return boardTRC_->calibrationSet() == 1 ? 1 : 0;
}

int KaIPBoardTRC::jointForce(float* tau) {
  if (baseID_ != KA_EMPTY_ID && jointForceBase(tau) != 1) return 0;
  if (armID_ != KA_EMPTY_ID && jointForceArm(tau) != 1) return 0;
  return 1;
}

int KaIPBoardTRC::jointForceArm(float* tau) {
  if (armID_ == KA_EMPTY_ID || !boardTRC_) return 0;
  const double t4 = tau[4];
  const double t5 = tau[5];
  tau[3] = (float)(tau[3] - (kWristC45 * t4 - kWristC46t * t5));
  tau[4] = (float)(t4 - kWristC56 * t5);
  for (int i = 0; i < 6; i++) {
    float v = tau[i] * motorScale_[i];
    if (boardTRC_->valueDAC(i, v) != 1) return 0;
  }
  return 1;
}

int KaIPBoardTRC::jointForceBase(float*) { return baseID_ != KA_EMPTY_ID ? 1 : 0; }

int KaIPBoardTRC::gripperForce(float*) { return gripperID_ != KA_EMPTY_ID ? 1 : 0; }

int KaIPBoardTRC::jointPosition(float* q) {
  if (baseID_ != KA_EMPTY_ID && jointPositionBase(q) != 1) return 0;
  if (armID_ != KA_EMPTY_ID && jointPositionArm(q) != 1) return 0;
  return 1;
}

int KaIPBoardTRC::jointPositionArm(float* q) {
  if (armID_ == KA_EMPTY_ID || !boardTRC_) return 0;
  if (boardTRC_->valuesENC(q) != 1) return 0;
  for (int i = 0; i < 6; i++) q[i] = q[i] / gearRatio_[i];
  q[4] = (float)(q[4] - kWristC45 * q[3]);
  q[5] = (float)(q[5] - (kWristC46 * q[3] + kWristC56 * q[4]));
  for (int i = 0; i < 6; i++) q[i] = q[i] + jointPositionAtNest_[i];
  return 1;
}

int KaIPBoardTRC::jointPositionBase(float*) { return baseID_ != KA_EMPTY_ID ? 1 : 0; }

int KaIPBoardTRC::gripperPosition(float*) { return gripperID_ != KA_EMPTY_ID ? 1 : 0; }

int KaIPBoardTRC::jointVelocity(float* q, float* dq) {
  if (baseID_ != KA_EMPTY_ID && jointVelocityBase(q, dq) != 1) return 0;
  if (armID_ != KA_EMPTY_ID && jointVelocityArm(q, dq) != 1) return 0;
  return 1;
}

int KaIPBoardTRC::jointVelocityArm(float* q, float* dq) {
  if (armID_ == KA_EMPTY_ID) return 0;
  return VelocityFilter(6, qOld_, q, dqOld_, dq);
}

int KaIPBoardTRC::jointVelocityBase(float* q, float* dq) {
  if (baseID_ == KA_EMPTY_ID) return 0;
  return VelocityFilter(0, qOld_, q, dqOld_, dq);
}

int KaIPBoardTRC::gripperVelocity(float* g, float* dg) {
  if (gripperID_ == KA_EMPTY_ID) return 0;
  return VelocityFilter(0, qOld_, g, dqOld_, dg);
}

int KaIPBoardTRC::VelocityFilter(int n, float* qOld, float* q, float* dqOld, float* dq) {
  // The bilinear discretisation of kCutoff * s / (s + kCutoff) with step
  // tick_: a = kCutoff * tick_, gain 2 * kCutoff / (2 + a), pole
  // (2 - a) / (2 + a).
  const long double a = (long double)kCutoff * tick_;
  const long double K = 2.0L * kCutoff / (2.0L + a);
  const long double B = (2.0L - a) / (2.0L + a);
  for (int i = 0; i < n; i++) {
    dq[i] = (float)(K * (q[i] - qOld[i]) + B * dqOld[i]);
    qOld[i] = q[i];
    dqOld[i] = dq[i];
  }
  return 1;
}

int KaIPBoardTRC::handOpen() { return boardTRC_ && boardTRC_->handOpen() == 1 ? 1 : 0; }

int KaIPBoardTRC::handClose() { return boardTRC_ && boardTRC_->handClose() == 1 ? 1 : 0; }

KaForceSensorIntf* KaIPBoardTRC::forceSensor() { return sensors_.forceSensor(); }

int KaIPBoardTRC::forceSensor(float* f) { return sensors_.forceSensor(f); }

int KaIPBoardTRC::forceSensorZero() { return sensors_.forceSensorZero(); }

KaAccelSensorIntf* KaIPBoardTRC::accelSensor() { return sensors_.accelSensor(); }

int KaIPBoardTRC::accelSensor(float* a) { return sensors_.accelSensor(a); }

int KaIPBoardTRC::accelSensorZero() { return sensors_.accelSensorZero(); }
