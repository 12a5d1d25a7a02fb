#include "driver/KaIPBoardSTG.h"

#include <assert.h>
#include <stdio.h>

#include "KaPuma560Transmission.h"
#include "driver/KaSTGBoard.h"
#include "utility/Filter.h"

namespace {

using KaPuma560Transmission::kWristC45;
using KaPuma560Transmission::kWristC46;
using KaPuma560Transmission::kWristC46t;
using KaPuma560Transmission::kWristC56;

const float kVelocityCutoff = 16.0f;  // hertz

void notImplemented(const char* what) { printf("KaIPBoardSTG::%s NOT IMPLEMENTED\n\a", what); }

}  // namespace

KaIPBoardSTG::KaIPBoardSTG(int servoRate, int armID, int gripperID, int fsID, int accelID, int baseID)
    : sensors_(fsID, accelID),
      flag_(0),
      tick_((float)(1.0L / servoRate)),
      armID_(armID),
      gripperID_(gripperID),
      baseID_(baseID),
      qIn_(6),
      qdOut_(6) {
  for (int i = 0; i < 6; i++) qOld_[i] = dqOld_[i] = 0.0f;
  if (armID == KA_EMPTY_ID || baseID != KA_EMPTY_ID) {
    printf("Error: invalid baseID = %d && armID = %d\n", baseID, armID);
    flag_ = 0;
    return;
  }
  flag_ = Initialize();
  // The counters are not preset here, so the arm may already be away from
  // angle 0: the velocity estimate starts from the pose read now, or its
  // first ticks would report a still arm as moving fast. This holds also
  // when a sensor made the construction fail.
  if (armID_ != KA_EMPTY_ID) {
    KaIPBoardSTG::jointPositionArm(qOld_);
    NewVelocityFilter(qOld_);
    if (gripperID_ != KA_EMPTY_ID) KaIPBoardSTG::gripperPosition(dqOld_);
  }
}

KaIPBoardSTG::~KaIPBoardSTG() {
  boardSTG_.reset();  // DACs to 0 V first, then the board driver; the sensors go after
}

int KaIPBoardSTG::NewVelocityFilter(const float* start) {
  filter_qdArm.reset(new Filter());
  KaVector initial(6);
  if (start)
    for (int i = 0; i < 6; i++) initial[i] = start[i];
  if (filter_qdArm->init_dLowPass(initial, (float)(1.0 / tick_), kVelocityCutoff) != 1) {
    filter_qdArm.reset();
    return 0;
  }
  return 1;
}

int KaIPBoardSTG::Initialize() {
  assert(baseID_ == KA_EMPTY_ID && armID_ != KA_EMPTY_ID);
  if (armID_ != KA_EMPTY_ID || gripperID_ != KA_EMPTY_ID) {
    boardSTG_.reset(new KaSTGBoard());
    // Without the board nothing else is built: the sensors are absent too.
    if (boardSTG_->flag() != 1 || NewVelocityFilter() != 1) {
      armID_ = KA_EMPTY_ID;
      sensors_.clear();
      return 0;
    }
  }

  // A sensor that cannot be used, or zeroed, drops only itself: the arm is
  // still set up.
  return sensors_.build(1);
}

int KaIPBoardSTG::flag() { return flag_; }

int KaIPBoardSTG::armUsable() const {
  return armID_ != KA_EMPTY_ID && boardSTG_ && boardSTG_->flag() == 1 && filter_qdArm ? 1 : 0;
}

const char* KaIPBoardSTG::armFailure() const {
  if (armUsable()) return "";
  if (!boardSTG_) return "the ServoToGo board adapter was not built (invalid arm or base id)";
  if (boardSTG_->flag() != 1) return boardSTG_->failure();
  return "the arm's velocity filter could not be set up";
}

// A joint alone puts its whole torque on its own motor and, through the
// wrist coupling, less than a fifth of it on the motors of the joints
// before it, whose full scale is larger than that share: each joint's
// ceiling is its own motor's.
int KaIPBoardSTG::jointTorqueFullScale(float* limit) const {
  for (int i = 0; i < 6; i++) limit[i] = KaSTGBoard::torqueFullScale(i);
  return 1;
}

int KaIPBoardSTG::zero() {
  assert(baseID_ != KA_EMPTY_ID || armID_ != KA_EMPTY_ID);
  if (armID_ != KA_EMPTY_ID || gripperID_ != KA_EMPTY_ID) {
    if (!boardSTG_) return 0;
    NewVelocityFilter();
    boardSTG_->zero();
  }
  return sensors_.zero();
}

int KaIPBoardSTG::powerOn() { return 1; }

int KaIPBoardSTG::powerOff() { return 1; }

int KaIPBoardSTG::thermostat() {
  notImplemented("thermostat()");
  return 0;
}

int KaIPBoardSTG::calibrationCheck() {
  notImplemented("calibrationCheck()");
  return 0;
}

int KaIPBoardSTG::calibrationSet() {
  notImplemented("calibrationSet()");
  return 0;
}

int KaIPBoardSTG::jointForce(float* tau) {
  if (armID_ == KA_EMPTY_ID || baseID_ != KA_EMPTY_ID) return 0;
  return jointForceArm(tau);
}

int KaIPBoardSTG::jointForceArm(float* tau) {
  if (armID_ == KA_EMPTY_ID || !boardSTG_) return 0;
  const double t4 = tau[4];
  const double t5 = tau[5];
  tau[3] = (float)(tau[3] - (kWristC45 * t4 - kWristC46t * t5));
  tau[4] = (float)(t4 - kWristC56 * t5);
  boardSTG_->jointForce(tau);
  return 1;
}

int KaIPBoardSTG::jointForceBase(float*) {
  notImplemented("jointForceBase()");
  return 0;
}

int KaIPBoardSTG::jointForceBase(float*, float*) {
  notImplemented("jointForceBase()");
  return 0;
}

int KaIPBoardSTG::gripperForce(float*) { return 0; }

int KaIPBoardSTG::jointPosition(float* q) {
  if (baseID_ != KA_EMPTY_ID) return 0;
  if (armID_ == KA_EMPTY_ID) return 1;
  return jointPositionArm(q);
}

int KaIPBoardSTG::jointPositionArm(float* q) {
  if (armID_ == KA_EMPTY_ID || !boardSTG_) return 0;
  boardSTG_->readPos(q);
  q[4] = (float)(q[4] - kWristC45 * q[3]);
  q[5] = (float)(q[5] - (kWristC46 * q[3] + kWristC56 * q[4]));
  return 1;
}

int KaIPBoardSTG::jointPositionBase(float*) { return 0; }

int KaIPBoardSTG::gripperPosition(float* g) {
  g[0] = 0.0f;
  return 0;
}

int KaIPBoardSTG::jointVelocity(float* q, float* dq) {
  if (armID_ == KA_EMPTY_ID) return 1;
  return jointVelocityArm(q, dq) == 1 ? 1 : 0;
}

int KaIPBoardSTG::jointVelocityArm(float* q, float* dq) {
  if (armID_ == KA_EMPTY_ID || !filter_qdArm) return 0;
  for (int i = 0; i < 6; i++) qIn_[i] = q[i];
  filter_qdArm->filt(qIn_, qdOut_);
  for (int i = 0; i < 6; i++) dq[i] = qdOut_[i];
  return 1;
}

int KaIPBoardSTG::jointVelocityBase(float*, float*) { return 0; }

int KaIPBoardSTG::gripperVelocity(float* g, float* dg) {
  dg[0] = 0.0f;
  g[0] = 0.0f;
  return 0;
}

int KaIPBoardSTG::handOpen() { return boardSTG_ && boardSTG_->handOpen() == 1 ? 1 : 0; }

int KaIPBoardSTG::handClose() { return boardSTG_ && boardSTG_->handClose() == 1 ? 1 : 0; }

KaForceSensorIntf* KaIPBoardSTG::forceSensor() { return sensors_.forceSensor(); }

int KaIPBoardSTG::forceSensor(float* f) { return sensors_.forceSensor(f); }

int KaIPBoardSTG::forceSensorZero() { return sensors_.forceSensorZero(); }

KaAccelSensorIntf* KaIPBoardSTG::accelSensor() { return sensors_.accelSensor(); }

int KaIPBoardSTG::accelSensor(float* a) { return sensors_.accelSensor(a); }

int KaIPBoardSTG::accelSensorZero() { return sensors_.accelSensorZero(); }

ServoToGo* KaIPBoardSTG::GetBoard() { return boardSTG_ ? boardSTG_->servo() : nullptr; }
