/*
 * Advances a robot's joint state in place by one time step, with a second-order Euler step or
 * classic Runge-Kutta. Both take accelerations from fwdDynamics(), with the robot's torques held
 * over the step; if that fails, the accelerations are zero and the joints coast. Link transforms
 * are not refreshed, so callers who need them must run updateTransform() afterwards.
 */
#include "robot/KaJointIntegrator.h"

#include "robot/KaRobot.h"

KaJointIntegrator::KaJointIntegrator(int noj) : flag_(0), noj_(noj) {
  for (int m = 0; m < 5; m++) k_[m].reset(new KaJointState(noj));
  flag_ = 1;
}

KaJointIntegrator::~KaJointIntegrator() = default;

void KaJointIntegrator::resize(int noj) {
  noj_ = noj;
  for (int m = 0; m < 5; m++) k_[m].reset(new KaJointState(noj));
}

void KaJointIntegrator::integrateEuler(KaRobot* robot, float dt) {
  KaJointState* s = robot->jointState();
  // The old velocities are kept in k_[0], which must be as long as s.
  if (noj_ != s->noj()) resize(s->noj());
  KaJointState& k0 = *k_[0];

  robot->fwdDynamics();
  for (int i = 0; i < s->noj(); i++) {
    k0.dq()[i] = s->dq()[i];
    s->dq()[i] = s->dq()[i] + dt * s->ddq()[i];
    // Uses the velocity from before the step: with dq = 1, ddq = 2 and dt = 0.1, q grows by 0.1 +
    // 0.01.
    s->q()[i] = s->q()[i] + dt * k0.dq()[i] + dt * dt * (0.5 * s->ddq()[i]);
  }
}

void KaJointIntegrator::integrateRK4(KaRobot* robot, float dt) {
  KaJointState* s = robot->jointState();
  const double h = 0.5 * dt;
  if (noj_ != s->noj()) resize(s->noj());
  KaJointState& k0 = *k_[0];
  KaJointState& k1 = *k_[1];
  KaJointState& k2 = *k_[2];
  KaJointState& k3 = *k_[3];
  KaJointState& k4 = *k_[4];

  k0 = *s;
  robot->fwdDynamics();
  // Each stage copy pairs the velocity a stage was evaluated at with its acceleration; k0 remains
  // the starting point for all of them.
  k1 = *s;
  for (int i = 0; i < s->noj(); i++) {
    s->dq()[i] = k0.dq()[i] + h * k1.ddq()[i];
    s->q()[i] = k0.q()[i] + h * k1.dq()[i];
  }
  robot->fwdDynamics();
  k2 = *s;
  for (int i = 0; i < s->noj(); i++) {
    s->dq()[i] = k0.dq()[i] + h * k2.ddq()[i];
    s->q()[i] = k0.q()[i] + h * k2.dq()[i];
  }
  robot->fwdDynamics();
  k3 = *s;
  for (int i = 0; i < s->noj(); i++) {
    s->dq()[i] = k0.dq()[i] + dt * k3.ddq()[i];
    s->q()[i] = k0.q()[i] + dt * k3.dq()[i];
  }
  robot->fwdDynamics();
  k4 = *s;
  for (int i = 0; i < s->noj(); i++) {
    s->dq()[i] = k0.dq()[i] + dt * ((2 * k2.ddq()[i] + k1.ddq()[i]) + 2 * k3.ddq()[i] + k4.ddq()[i]) / 6.0f;
    s->q()[i] = k0.q()[i] + dt * ((2 * k2.dq()[i] + k1.dq()[i]) + 2 * k3.dq()[i] + k4.dq()[i]) / 6.0f;
  }
}
