#ifndef COMPUTED_TORQUE_LAW_H
#define COMPUTED_TORQUE_LAW_H

// The control law of the example computedTorque, for all six joints, in
// eom560's angles (element i is joint i + 1):
//
//   computed torque: tau = M(q) (ddqd + Kv (dqd - dq) + Kp (qd - q)) + c(q, dq)
//                          + G(q) [+ friction(dqd)]
//   PD with gravity: tau = Kp' (qd - q) + Kv' (dqd - dq) + G(q)
//
// M, c and G come from eom560, or from the generic model (KaRobot, recursive
// Newton-Euler) built from a parameter file, which then also supplies the
// friction: its viscous and per-direction Coulomb values, taken for the
// desired rates (a measured rate at rest chatters about zero), the Coulomb
// part faded in over the first 0.01 rad/s. Computed torque makes every
// joint a unit mass with a natural frequency of 100 rad/s, critically damped;
// the PD gains are those of the example holdAndMove on joints 2, 3 and 5 and
// of the runtime's own hold on joints 1, 4 and 6.
//
// Everything per tick is arithmetic on memory owned in advance: no
// allocation, no system call. The model is built (and its file read) in the
// constructor, before the servo loop.

#include <math.h>

#include <memory>

#include "matrix/KaMatrix6.h"
#include "matrix/KaVector6.h"
#include "robot/KaRobot.h"
#include "robot/eom560.h"

class ComputedTorqueLaw {
public:
  enum Law { KA_LAW_CT = 0, KA_LAW_PD = 1 };

  static constexpr float kNatural = 100.0f;      // rad/s, computed torque
  static constexpr float kFrictionFade = 0.01f;  // rad/s

  // modelFile null: eom560. Otherwise the generic model of that file;
  // flag() 0 when it cannot be built (KaRobot says why on stderr).
  explicit ComputedTorqueLaw(const char* modelFile = nullptr) : law_(KA_LAW_CT) {
    if (modelFile) robot_.reset(new KaRobot(6, modelFile, 0, 0));
  }

  int flag() const { return !robot_ || robot_->flag() == 1; }
  int generic() const { return robot_ != nullptr; }
  Law law() const { return law_; }
  // Takes `law` from the next torque() on. Neither law keeps state between
  // ticks, so there is nothing to start afresh; the torques it takes over
  // from are the caller's to blend (LawHandover.h).
  void setLaw(Law law) { law_ = law; }

  // The six torques for the measured q, dq and the desired qd, dqd, ddqd.
  void torque(const KaVector6& q, const KaVector6& dq, const KaVector6& qd, const KaVector6& dqd,
              const KaVector6& ddqd, float tau[6]) {
    static const float kKp[6] = {1600, 1600, 1600, 900, 100, 400};  // N*m/rad
    static const float kKv[6] = {80, 80, 80, 60, 20, 40};           // N*m*s/rad
    if (law_ == KA_LAW_PD) {
      float G[6];
      gravity(q, G);
      for (int i = 0; i < 6; i++)
        tau[i] = kKp[i] * (qd.elementAt(i) - q.elementAt(i)) + kKv[i] * (dqd.elementAt(i) - dq.elementAt(i)) +
                 G[i];
      return;
    }
    KaVector6 v;
    for (int i = 0; i < 6; i++)
      v.elementAt(i) = ddqd.elementAt(i) + 2 * kNatural * (dqd.elementAt(i) - dq.elementAt(i)) +
                       kNatural * kNatural * (qd.elementAt(i) - q.elementAt(i));
    if (!robot_) {
      KaMatrix6 M;
      KaVector6 c, G, Mv;
      eomInit(q);
      eomGetJSIM(M);
      eomGetCoriolis(c, dq);
      eomGetGravity(G);
      M.multiply(v, Mv);
      for (int i = 0; i < 6; i++) tau[i] = Mv.elementAt(i) + c.elementAt(i) + G.elementAt(i);
      return;
    }
    KaJointState& s = *robot_->jointState();
    for (int i = 0; i < 6; i++) {
      s.q()[i] = q.elementAt(i);
      s.dq()[i] = dq.elementAt(i);
      robot_->jointAcceleration()[i] = v.elementAt(i);
    }
    if (robot_->invDynamics() != 1) {
      // A model that cannot answer (a state that is not a number) is a
      // fault, not zero torque: the runtime stops the arm on a torque that
      // is not a finite number.
      for (int i = 0; i < 6; i++) tau[i] = NAN;
      return;
    }
    for (int i = 0; i < 6; i++) {
      const KaRobotDynamicsParamDH& p = robot_->link(i);
      const float w = dqd.elementAt(i);
      const float fade = fminf(fabsf(w) / kFrictionFade, 1.0f);
      const float coulomb = w > 0 ? p.coulombPlus * fade : w < 0 ? -p.coulombMinus * fade : 0.0f;
      tau[i] = robot_->jointForce()[i] + p.viscousFriction * w + coulomb;
    }
  }

  // Gravity torques of the model for pose q.
  void gravity(const KaVector6& q, float G[6]) {
    if (!robot_) {
      KaVector6 g;
      eomInit(q);
      eomGetGravity(g);
      for (int i = 0; i < 6; i++) G[i] = g.elementAt(i);
      return;
    }
    for (int i = 0; i < 6; i++) robot_->jointState()->q()[i] = q.elementAt(i);
    if (robot_->gravity(G) != 1)
      for (int i = 0; i < 6; i++) G[i] = NAN;  // a fault, as above
  }

private:
  Law law_;
  std::unique_ptr<KaRobot> robot_;
};

#endif
