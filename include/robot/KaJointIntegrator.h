#ifndef KA_JOINT_INTEGRATOR_H
#define KA_JOINT_INTEGRATOR_H

#include <memory>

#include "robot/KaJointState.h"

class KaRobot;

// Advances a robot's joint state through one time step of a simulation,
// asking the robot's forward dynamics for the accelerations (from the
// positions, velocities and the torques the robot currently holds).
//
// Each step starts from the robot's current joint state and writes it in
// place; the integrator keeps only five scratch states, sized for the number
// of joints of the robot it last stepped (a robot with another number of
// joints makes both steps resize them first, which allocates; a step on a
// robot of the size already seen never allocates).
class KaJointIntegrator {
public:
  explicit KaJointIntegrator(int noj);
  ~KaJointIntegrator();

  // Explicit step of dt seconds: one forward-dynamics evaluation, then
  // dq += dt*ddq and q += dt*dq_old + dt^2*ddq/2. The acceleration block keeps
  // the accelerations of the start of the step.
  void integrateEuler(KaRobot* robot, float dt);

  // Classical fourth-order Runge-Kutta step of dt seconds (four forward-
  // dynamics evaluations). The acceleration block afterwards holds the
  // fourth stage's accelerations, not those of the final state.
  void integrateRK4(KaRobot* robot, float dt);

  // 1 once constructed.
  int flag() const { return flag_; }
  int noj() const { return noj_; }

private:
  KaJointIntegrator(const KaJointIntegrator&) = delete;
  KaJointIntegrator& operator=(const KaJointIntegrator&) = delete;

  void resize(int noj);

  int flag_;
  int noj_;
  std::unique_ptr<KaJointState> k_[5];
};

#endif
