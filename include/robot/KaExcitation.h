#ifndef KA_EXCITATION_H
#define KA_EXCITATION_H

#include <random>
#include <vector>

class KaIdentModel;

// What an exciting trajectory must stay within, per joint (element 0 for
// joint 1): the range it may use (rad; already clear of the stops), the
// largest speed (rad/s) and acceleration (rad/s^2).
struct KaExcitationLimits {
  double lower[6], upper[6];
  double velocity[6], acceleration[6];
};

// A periodic trajectory for identification: per joint a finite Fourier
// series about the middle of the joint's range,
//   q(t) = c + sum_k a_k sin(k w t) + b_k cos(k w t),  w = 2 pi / period,
// whose coefficients are chosen so that the regressor of the base
// parameters along one period is well conditioned. Off-line code.
class KaExcitation {
public:
  enum { kJoints = 6 };

  KaExcitation(double period, int harmonics);

  double period() const { return period_; }
  int harmonics() const { return harmonics_; }

  // Position, velocity and acceleration at time t (s).
  void evaluate(double t, double q[kJoints], double dq[kJoints], double ddq[kJoints]) const;

  // Centres every joint in its range and scales its series so that it
  // reaches the tightest of its three limits and passes none.
  void fitToLimits(const KaExcitationLimits& limits);
  // The largest excursion from the centre, speed and acceleration of joint i
  // over a period (sampled finely).
  void extremes(int i, double* excursion, double* speed, double* acceleration) const;
  // 1 when the trajectory keeps within the limits (to 1e-9 of them).
  int within(const KaExcitationLimits& limits) const;

  // Condition number of the base regressor along one period (`samples`
  // points), its columns scaled to unit norm so that units do not count.
  double conditionNumber(const KaIdentModel& model, int samples = 100) const;

  // Random coefficients (decaying with the harmonic), then fitted.
  void randomise(std::mt19937& gen, const KaExcitationLimits& limits);

  // Search for coefficients that make the regressor well conditioned:
  // `iterations` random perturbations from a random start, each fitted to
  // the limits and kept when the condition number drops. Deterministic for
  // a seed. progress(iteration, best condition) is called now and then when
  // given.
  static KaExcitation optimised(const KaIdentModel& model, const KaExcitationLimits& limits, double period,
                                int harmonics, int iterations, unsigned seed,
                                void (*progress)(int, double) = nullptr);

  double centre(int i) const { return centre_[i]; }
  double sine(int i, int k) const { return a_[i * harmonics_ + k]; }
  double cosine(int i, int k) const { return b_[i * harmonics_ + k]; }

private:
  // Perturbs one joint's coefficients; returns the joint.
  int perturb(unsigned seed, double step);
  // fitToLimits for joint i alone.
  void fitJoint(int i, const KaExcitationLimits& limits);

  double period_;
  int harmonics_;
  double centre_[kJoints];
  std::vector<double> a_, b_;  // kJoints x harmonics
};

#endif
