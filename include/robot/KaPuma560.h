#ifndef KA_PUMA560_H
#define KA_PUMA560_H

#include <memory>

#include "matrix/KaVector6.h"

class KaRobot;
class KaIPBoardIntf;
class KaJointIntegrator;

// One object through which a control program drives a PUMA 560, on the arm
// or in simulation, with the same calls: read joint positions and
// velocities, compute torques from desired accelerations through the
// dynamics model, send torques, switch power and the gripper.
//
// choice 0 drives the arm through an owned arm interface; choice 1
// simulates the arm with the dynamics model built from paramFile and an
// explicit integrator; any other choice builds the simulation objects but
// leaves zero, jointPos(q), jointVel(dq) and simulate without effect, and
// does no hardware input or output.
//
// The arm interface for choice 0 is built only in a framework that includes
// the TRC arm interface; elsewhere constructing with choice 0 reports that
// and stops the program. The second constructor takes any arm interface.
//
// Joint values: six floats, element 0 for joint 1; rad, rad/s, rad/s^2,
// N*m. The authoritative values live in the model's joint state; the vectors
// returned by reference are copies owned by this object, overwritten by the
// next call of the same operation. Not thread-safe. On the arm, jointVel()
// must be called once per tick, after jointPos(). After construction no
// operation allocates.
class KaPuma560 {
public:
  KaPuma560(const char* paramFile, int choice, int servoRate);
  // Drives the arm through hwInterface (choice 0), which the object owns
  // from here on; the arm is powered on at the end of construction.
  KaPuma560(const char* paramFile, KaIPBoardIntf* hwInterface, int servoRate);
  // Powers the arm off, then releases the interface (or integrator) and the
  // model.
  ~KaPuma560();

  // Simulation only: every position and velocity 0.
  void zero();
  // Simulation only: sets the positions (velocities) of the joint state.
  void jointPos(const KaVector6& q);
  void jointVel(const KaVector6& dq);
  // Simulation only: one explicit step of dt seconds under the torques last
  // given to torque().
  void simulate(float dt);

  // On the arm, reads the positions (and updates the model's link frames);
  // always returns a copy of the joint state's positions.
  KaVector6& jointPos();
  // On the arm, estimates the velocities from the positions the last
  // jointPos() read; always returns a copy of the joint state's velocities.
  KaVector6& jointVel();

  // The torques that give the desired accelerations tau_prime in the
  // current joint state (the model's inverse dynamics). Sends nothing.
  KaVector6& computedTorque(const KaVector6& tau_prime);
  // Stores tau as the model's torques; on the arm sends them, and the
  // model's torque array then holds the interface's converted values.
  void torque(const KaVector6& tau);
  // On the arm: 3 opens the hand, anything else closes it.
  void gripper(int g);
  // On the arm: 1 switches the power on, anything else off.
  void power(int p);

  int choice() const { return choice_; }
  KaRobot* robot() { return robot_.get(); }

private:
  KaPuma560(const KaPuma560&) = delete;
  KaPuma560& operator=(const KaPuma560&) = delete;

  const int choice_;
  const int servoRate_;
  const int noj_;
  std::unique_ptr<KaRobot> robot_;
  std::unique_ptr<KaIPBoardIntf> hwInterface_;     // choice 0 only
  std::unique_ptr<KaJointIntegrator> integrator_;  // simulation only
  KaVector6 q_;
  KaVector6 dq_;
  KaVector6 tau_;
};

#endif
