#ifndef KA_IDENT_FIT_H
#define KA_IDENT_FIT_H

#include <vector>

class KaIdentModel;

// Recorded motion of the arm: joint positions (rad) and the joint torques
// commanded (N m), one sample per servo tick, element 0 for joint 1.
struct KaIdentRecording {
  double rate = 1000.0;  // samples per second
  std::vector<double> q, tau;
  int count() const { return (int)(q.size() / 6); }
  void add(const double qs[6], const double taus[6]) {
    q.insert(q.end(), qs, qs + 6);
    tau.insert(tau.end(), taus, taus + 6);
  }
};

// How a recording is made ready for the fit.
struct KaIdentOptions {
  double cutoff = 10.0;     // Hz: zero-phase low-pass of positions and torques
  int decimation = 10;      // every n-th filtered sample goes into the fit
  double edge = 0.5;        // s left out at each end (the filter's start and end)
  double reversal = 0.08;   // s either side of a joint's change of direction left out of its row
  double restSpeed = 0.02;  // rad/s: a joint slower than this tells nothing of its friction
};

// Motion ready for the regressor: filtered positions, their derivatives and
// the filtered torques at every tick of the recording. use[6 * s + i] says
// whether joint i's row of sample s belongs in a fit: every step-th sample,
// away from the ends, from a change of direction of the joint and from
// rest. Samples first .. last (inclusive) are clear of the ends.
struct KaIdentMotion {
  double rate = 0.0;
  double cutoff = 0.0;  // of the filter the torques went through
  int step = 1;
  int first = 0, last = -1;
  std::vector<double> q, dq, ddq, tau;
  std::vector<unsigned char> use;
  int count() const { return (int)(q.size() / 6); }
};

// The fit of the base parameters to recorded motion: weighted least squares,
// each joint's rows weighted by the inverse of that joint's residual
// standard deviation from an ordinary first pass. Off-line code.
class KaIdentFit {
public:
  // Zero-phase low-pass (a fourth-order Butterworth run forward and
  // backward, so eighth order in magnitude and no phase lag) of n samples
  // x[0], x[stride], ... in place; the ends are padded by reflection.
  static void lowPass(double* x, int n, int stride, double rate, double cutoff);
  // Filters and differentiates (central differences). 0 when the recording
  // is too short for the filter.
  static int prepare(const KaIdentRecording& rec, const KaIdentOptions& options, KaIdentMotion& out);

  // Fits the base parameters of `model` to the motion; 1 when a fit was
  // made (enough rows), 0 otherwise.
  int fit(const KaIdentModel& model, const KaIdentMotion& motion);

  int count() const { return (int)beta_.size(); }
  double value(int b) const { return beta_[b]; }
  double sigma(int b) const { return sigma_[b]; }
  // 0: the motion cannot tell this parameter from others (it lies in the
  // regressor's null space): its value is not an estimate.
  int determined(int b) const { return determined_[b]; }
  const std::vector<double>& values() const { return beta_; }
  double jointResidual(int i) const { return jointSigma_[i]; }  // N m, per joint
  int rows() const { return rows_; }
  int rank() const { return rank_; }

  // Torques of the fitted model at one state.
  void predict(const KaIdentModel& model, const double q[6], const double dq[6], const double ddq[6],
               double tau[6]) const;

  // How well torques predicted at every sample of the motion (6 per sample,
  // from its filtered states) match the recorded ones: the prediction goes
  // through the filter the recorded torques went through, then per joint
  // rms(predicted - recorded) / rms(recorded) over the samples clear of the
  // ends. `predicted` is filtered in place.
  static void relativeError(const KaIdentMotion& motion, std::vector<double>& predicted, double error[6]);

private:
  std::vector<double> beta_, sigma_;
  std::vector<int> determined_;
  double jointSigma_[6] = {0, 0, 0, 0, 0, 0};
  int rows_ = 0;
  int rank_ = 0;
};

#endif
