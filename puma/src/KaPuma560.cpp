/*
 * Gives one joint-level interface to the arm, whether it is real or simulated. With choice_ 0,
 * positions, velocities and torques pass between the robot model's buffers and the hardware
 * interface; with choice_ 1, the state is set directly and advanced by the integrator. The model
 * holds the working state in both cases, and the vectors returned are copies kept in members,
 * overwritten by the next call of the same method.
 */
#include "robot/KaPuma560.h"

#include <assert.h>
#include <stdio.h>

#include "driver/KaIPBoardIntf.h"
#include "robot/KaJointIntegrator.h"
#include "robot/KaRobot.h"

#include "driver/KaIPBoardTRC.h"

KaPuma560::KaPuma560(const char* paramFile, int choice, int servoRate)
    : choice_(choice), servoRate_(servoRate), noj_(6) {
  q_.zero();
  dq_.zero();
  tau_.zero();
  if (choice_ != 0) {
    robot_.reset(new KaRobot(noj_, paramFile, 1, 0));
    integrator_.reset(new KaJointIntegrator(noj_));
  } else {
    robot_.reset(new KaRobot(noj_, paramFile, 0, 0));
    hwInterface_.reset(
        new KaIPBoardTRC(servoRate_, 1, KA_EMPTY_ID, KA_JR3_PCI_FS_ID, KA_JR3_PCI_ACCEL_ID, KA_EMPTY_ID));
    // Power comes last because power() calls through the interface created just above.
    power(1);
  }
}

// The object takes over hwInterface and releases it in the destructor. choice_ is fixed at 0, so
// every hardware branch applies to it.
KaPuma560::KaPuma560(const char* paramFile, KaIPBoardIntf* hwInterface, int servoRate)
    : choice_(0), servoRate_(servoRate), noj_(6), hwInterface_(hwInterface) {
  assert(hwInterface_ != nullptr);
  q_.zero();
  dq_.zero();
  tau_.zero();
  robot_.reset(new KaRobot(noj_, paramFile, 0, 0));
  power(1);
}

KaPuma560::~KaPuma560() {
  // The power must go off while the interface still exists. Without hardware this call returns at
  // once, as hwInterface_ is then null.
  power(0);
  // The interface goes first, then the integrator, then the model.
  hwInterface_.reset();
  integrator_.reset();
  robot_.reset();
}

void KaPuma560::zero() {
  if (choice_ != 1) return;
  KaJointState* s = robot_->jointState();
  for (int i = 0; i < noj_; i++) {
    s->q()[i] = 0.0f;
    s->dq()[i] = 0.0f;
  }
}

// Only the simulated state can be set; with hardware the call is ignored, as the position comes
// from the board.
void KaPuma560::jointPos(const KaVector6& q) {
  if (choice_ != 1) return;
  float* p = robot_->jointState()->q();
  for (int i = 0; i < noj_; i++) p[i] = q.elementAt(i);
}

void KaPuma560::jointVel(const KaVector6& dq) {
  if (choice_ != 1) return;
  float* v = robot_->jointState()->dq();
  for (int i = 0; i < noj_; i++) v[i] = dq.elementAt(i);
}

void KaPuma560::simulate(float dt) {
  if (choice_ != 1) return;
  integrator_->integrateEuler(robot_.get(), dt);
}

// With hardware the reading goes straight into the model's joint state, and the transforms are
// then updated to match it. Code that relies on the model's current pose therefore needs this call
// first.
KaVector6& KaPuma560::jointPos() {
  KaJointState* s = robot_->jointState();
  if (choice_ == 0) {
    hwInterface_->jointPosition(s->q());
    robot_->updateTransform();
  }
  for (int i = 0; i < noj_; i++) q_.elementAt(i) = s->q()[i];
  return q_;
}

KaVector6& KaPuma560::jointVel() {
  KaJointState* s = robot_->jointState();
  if (choice_ == 0) hwInterface_->jointVelocity(s->q(), s->dq());
  for (int i = 0; i < noj_; i++) dq_.elementAt(i) = s->dq()[i];
  return dq_;
}

// The model's own buffers serve as input and output: tau_prime replaces its joint accelerations,
// and the result is read from its joint forces. torque() writes the same force buffer, but tau_ is
// a separate copy, so the returned vector can be passed straight to torque().
KaVector6& KaPuma560::computedTorque(const KaVector6& tau_prime) {
  float* ddq = robot_->jointAcceleration();
  for (int i = 0; i < noj_; i++) ddq[i] = tau_prime.elementAt(i);
  robot_->invDynamics();
  const float* tau = robot_->jointForce();
  for (int i = 0; i < noj_; i++) tau_.elementAt(i) = tau[i];
  return tau_;
}

void KaPuma560::torque(const KaVector6& tau) {
  float* t = robot_->jointForce();
  for (int i = 0; i < noj_; i++) t[i] = tau.elementAt(i);
  if (choice_ == 0) hwInterface_->jointForce(t);
}

// Only 3 opens the hand; any other value closes it.
void KaPuma560::gripper(int g) {
  if (choice_ != 0) return;
  if (g == 3)
    hwInterface_->handOpen();
  else
    hwInterface_->handClose();
}

// Only 1 switches the power on; any other value, 2 for instance, switches it off.
void KaPuma560::power(int p) {
  if (choice_ != 0) return;
  if (p == 1)
    hwInterface_->powerOn();
  else
    hwInterface_->powerOff();
}
