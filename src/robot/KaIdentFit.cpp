/*
 * Identifies the base parameters of a robot model from recorded joint positions and torques. A
 * recording is first low-passed, differentiated and masked into a motion; the fit then stacks the
 * model's base regressor over the masked-in samples and solves a weighted least-squares problem
 * for the parameters and their standard deviations. Prediction multiplies the regressor by the
 * fitted parameters, and the error measure filters predicted torques as the measured ones were
 * before comparing them. Prediction therefore needs a fit first, with the same reduced model.
 */
#include "robot/KaIdentFit.h"

#include <math.h>

#include <Eigen/Dense>

#include "robot/KaIdentModel.h"

namespace {

// One second-order low-pass section of quality q (bilinear transform), run
// over n samples of a contiguous array, starting from rest at its first
// value.
void biquad(double* x, int n, double rate, double cutoff, double q) {
  // The tangent prewarps the cutoff, so the digital filter has its corner exactly there despite
  // the bilinear transform's frequency distortion.
  const double k = tan(M_PI * cutoff / rate);
  const double norm = 1.0 / (1.0 + k / q + k * k);
  const double b0 = k * k * norm, b1 = 2.0 * b0, b2 = b0;
  const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
  // The gain at zero frequency is 1, so a history filled with the first value is a steady state: a
  // constant input passes without a transient.
  double x1 = x[0], x2 = x[0], y1 = x[0], y2 = x[0];
  for (int i = 0; i < n; i++) {
    const double y = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x[i], y2 = y1, y1 = y;
    x[i] = y;
  }
}

// The two sections of a fourth-order Butterworth low-pass.
void butterworth4(double* x, int n, double rate, double cutoff) {
  // The two qualities, about 0.541 and 1.307, together give the flat Butterworth passband; neither
  // section has it alone.
  biquad(x, n, rate, cutoff, 1.0 / (2.0 * cos(M_PI / 8)));
  biquad(x, n, rate, cutoff, 1.0 / (2.0 * cos(3.0 * M_PI / 8)));
}

}  // namespace

// Filters one channel of interleaved data in place, stride being the number of channels. Data too
// short, or a cutoff outside zero to half the sample rate, is left unchanged.
void KaIdentFit::lowPass(double* x, int n, int stride, double rate, double cutoff) {
  if (n < 3 || cutoff <= 0 || cutoff >= 0.5 * rate) return;
  // Padding of a few time constants, reflected about the end values so that
  // the signal and its slope run on.
  int pad = (int)(3.0 * rate / cutoff);
  // The reflection reads pad samples beyond each end value, so it cannot exceed n - 1. At 1000 Hz
  // with a 10 Hz cutoff it asks for 300.
  if (pad > n - 1) pad = n - 1;
  std::vector<double> y((size_t)n + 2 * pad);
  for (int i = 0; i < n; i++) y[pad + i] = x[(size_t)i * stride];
  for (int i = 1; i <= pad; i++) {
    y[pad - i] = 2.0 * x[0] - x[(size_t)i * stride];
    y[pad + n - 1 + i] = 2.0 * x[(size_t)(n - 1) * stride] - x[(size_t)(n - 1 - i) * stride];
  }
  const int m = (int)y.size();
  // Each pass filters and then reverses the array, so the second runs backwards in time and
  // cancels the phase lag of the first, and the order ends up restored. The gain is squared: at
  // the cutoff it is 1/2, not 1/sqrt(2).
  for (int pass = 0; pass < 2; pass++) {
    butterworth4(y.data(), m, rate, cutoff);
    for (int i = 0; i < m / 2; i++) std::swap(y[i], y[m - 1 - i]);
  }
  for (int i = 0; i < n; i++) x[(size_t)i * stride] = y[pad + i];
}

// Returns 0 with an empty motion when the rate, cutoff or length will not do.
int KaIdentFit::prepare(const KaIdentRecording& rec, const KaIdentOptions& o, KaIdentMotion& out) {
  const int n = rec.count();
  out = KaIdentMotion();
  if (!(rec.rate > 0) || !(o.cutoff > 0) || o.cutoff >= 0.5 * rec.rate) return 0;
  const double h = 1.0 / rec.rate;
  // At least one sample is dropped at each end, because the central differences below leave the
  // first and last at zero.
  const int edge = (int)ceil(o.edge * rec.rate) > 1 ? (int)ceil(o.edge * rec.rate) : 1;
  const int step = o.decimation > 0 ? o.decimation : 1;
  if (n < 2 * edge + 10 * step + 2) return 0;
  out.rate = rec.rate;
  out.cutoff = o.cutoff;
  out.step = step;
  out.first = edge;
  out.last = n - 1 - edge;
  out.q = rec.q;
  out.tau = rec.tau;
  // Positions and torques get the same filter, so that neither is delayed or smoothed differently
  // from the other.
  for (int i = 0; i < 6; i++) {
    lowPass(out.q.data() + i, n, 6, rec.rate, o.cutoff);
    lowPass(out.tau.data() + i, n, 6, rec.rate, o.cutoff);
  }
  out.dq.assign((size_t)n * 6, 0.0);
  out.ddq.assign((size_t)n * 6, 0.0);
  const std::vector<double>& q = out.q;
  for (int s = 1; s < n - 1; s++)
    for (int i = 0; i < 6; i++) {
      const double qm = q[(s - 1) * 6 + i], q0 = q[s * 6 + i], qp = q[(s + 1) * 6 + i];
      out.dq[s * 6 + i] = (qp - qm) / (2 * h);
      out.ddq[s * 6 + i] = (qp - 2 * q0 + qm) / (h * h);
    }
  // A change of direction: friction there is neither one side's nor the
  // other's once filtered.
  const int around = (int)ceil(o.reversal * rec.rate);
  // Marks samples on both sides of each sign change of the speed: 0.05 s at 1000 Hz covers s - 50
  // to s + 50. It is kept per joint, so one joint's reversal does not discard the others' rows.
  std::vector<unsigned char> nearReversal((size_t)n * 6, 0);
  for (int i = 0; i < 6; i++)
    for (int s = 2; s < n - 1; s++)
      if ((out.dq[s * 6 + i] > 0) != (out.dq[(s - 1) * 6 + i] > 0))
        for (int r = s - around; r <= s + around; r++)
          if (r >= 0 && r < n) nearReversal[r * 6 + i] = 1;
  // Only every step-th sample can be used, yet the filtered signals stay at full rate. Entries are
  // 0 or 1, and fit() sums them to count its rows.
  out.use.assign((size_t)n * 6, 0);
  for (int s = out.first; s <= out.last; s += step)
    for (int i = 0; i < 6; i++)
      out.use[s * 6 + i] = !nearReversal[s * 6 + i] && fabs(out.dq[s * 6 + i]) >= o.restSpeed;
  return 1;
}

// Gives each joint's RMS error relative to the RMS of its measured torque: squared sums of 1 and
// 100 give 0.1. It covers all samples from first to last, reversals and rest included. The
// predictions are filtered in place, so pass fresh ones each time.
void KaIdentFit::relativeError(const KaIdentMotion& m, std::vector<double>& predicted, double error[6]) {
  const int n = m.count();
  for (int i = 0; i < 6; i++) {
    error[i] = INFINITY;
    if ((int)predicted.size() != 6 * n || m.last < m.first) continue;
    lowPass(predicted.data() + i, n, 6, m.rate, m.cutoff);
    double e = 0, r = 0;
    for (int s = m.first; s <= m.last; s++) {
      const double d = predicted[s * 6 + i] - m.tau[s * 6 + i];
      e += d * d;
      r += m.tau[s * 6 + i] * m.tau[s * 6 + i];
    }
    error[i] = r > 0 ? sqrt(e / r) : INFINITY;
  }
}

// Solves twice: first with equal weights, then with each joint's rows divided by its residual
// deviation from the first pass, so that noisy joints count less. A return of 1 does not mean that
// every parameter was found; determined_ tells that for each one.
int KaIdentFit::fit(const KaIdentModel& model, const KaIdentMotion& m) {
  const int nb = model.baseCount();
  beta_.assign(nb, 0.0);
  sigma_.assign(nb, INFINITY);
  determined_.assign(nb, 0);
  rows_ = rank_ = 0;
  for (double& s : jointSigma_) s = 0.0;
  if (nb == 0) return 0;

  int rows = 0;
  for (unsigned char u : m.use) rows += u;
  // Too few equations leave the parameters at zero and their deviations infinite, as set above.
  if (rows < 2 * nb) return 0;
  Eigen::MatrixXd W(rows, nb);
  Eigen::VectorXd y(rows);
  std::vector<int> joint(rows);
  Eigen::Matrix<double, 6, Eigen::Dynamic, Eigen::RowMajor> Yb(6, nb);
  int r = 0;
  for (int s = 0; s < m.count(); s++) {
    bool any = false;
    for (int i = 0; i < 6; i++) any = any || m.use[s * 6 + i];
    if (!any) continue;
    model.baseRegressor(&m.q[s * 6], &m.dq[s * 6], &m.ddq[s * 6], Yb.data());
    for (int i = 0; i < 6; i++) {
      if (!m.use[s * 6 + i]) continue;
      W.row(r) = Yb.row(i);
      y(r) = m.tau[s * 6 + i];
      joint[r] = i;
      r++;
    }
  }
  rows_ = rows;

  // Columns scaled to unit norm, so that the rank test does not see units.
  Eigen::VectorXd scale(nb);
  for (int b = 0; b < nb; b++) {
    const double n = W.col(b).norm();
    // A column of zeros gets scale 0, so its parameter comes out as zero and undetermined.
    scale(b) = n > 0 ? 1.0 / n : 0.0;
  }
  Eigen::VectorXd weight = Eigen::VectorXd::Ones(rows);
  Eigen::VectorXd x(nb), residual(rows);
  Eigen::MatrixXd cov(nb, nb);
  for (int pass = 0; pass < 2; pass++) {
    Eigen::MatrixXd A = weight.asDiagonal() * W * scale.asDiagonal();
    const Eigen::VectorXd wy = weight.cwiseProduct(y);
    // The thin QR first, then the SVD of its small triangle.
    Eigen::HouseholderQR<Eigen::MatrixXd> qr(A);
    // R has the same singular values as A but only nb rows, which keeps the SVD small however long
    // the recording is.
    const Eigen::MatrixXd R = qr.matrixQR().topRows(nb).triangularView<Eigen::Upper>();
    const Eigen::VectorXd qty = (qr.householderQ().transpose() * wy).head(nb);
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(R, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::VectorXd& sv = svd.singularValues();
    const double tol = 1e-10 * sv(0);
    rank_ = 0;
    Eigen::VectorXd inv = Eigen::VectorXd::Zero(nb);
    // Directions with negligible singular values keep inv at 0, which drops them from the solution
    // and marks them as null space below.
    for (int k = 0; k < nb; k++)
      if (sv(k) > tol) inv(k) = 1.0 / sv(k), rank_++;
    const Eigen::MatrixXd& V = svd.matrixV();
    const Eigen::VectorXd z = V * inv.asDiagonal() * (svd.matrixU().transpose() * qty);
    x = scale.cwiseProduct(z);
    // The residual is unweighted, so jointSigma_ stays in torque units in both passes.
    residual = y - W * x;
    // Residual standard deviation per joint: the weights of the next pass.
    double sum[6] = {0, 0, 0, 0, 0, 0};
    int cnt[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < rows; k++) sum[joint[k]] += residual(k) * residual(k), cnt[joint[k]]++;
    // Corrects for the fitted parameters: 1000 rows at rank 50 give 1000 / 950, about 1.05.
    const double dof = rows > rank_ ? (double)rows / (rows - rank_) : 1.0;
    for (int i = 0; i < 6; i++) jointSigma_[i] = cnt[i] > 0 ? sqrt(dof * sum[i] / cnt[i]) : 0.0;
    if (pass == 0) {
      for (int k = 0; k < rows; k++) {
        const double s = jointSigma_[joint[k]];
        weight(k) = s > 0 ? 1.0 / s : 1.0;
      }
    } else {
      // Covariance of the scaled solution, V S^-2 V', then back to units,
      // times the variance of the weighted residual.
      const Eigen::VectorXd wr = weight.cwiseProduct(residual);
      const double s2 = rows > rank_ ? wr.squaredNorm() / (rows - rank_) : 0.0;
      cov = scale.asDiagonal() * V * inv.cwiseAbs2().asDiagonal() * V.transpose() * scale.asDiagonal() * s2;
      // A parameter that a direction of the null space moves is not
      // determined by the motion.
      for (int b = 0; b < nb; b++) {
        // Rows of V have unit length, so the root of this sum runs from 0, untouched by the null
        // space, to 1, wholly inside it.
        double null = 0;
        for (int k = 0; k < nb; k++)
          if (inv(k) == 0.0) null += V(b, k) * V(b, k);
        determined_[b] = sqrt(null) < 1e-6;
      }
    }
  }
  for (int b = 0; b < nb; b++) {
    beta_[b] = x(b);
    sigma_[b] = determined_[b] ? sqrt(fmax(cov(b, b), 0.0)) : INFINITY;
  }
  return 1;
}

void KaIdentFit::predict(const KaIdentModel& model, const double q[6], const double dq[6],
                         const double ddq[6], double tau[6]) const {
  // The length of beta_ sets the row width of Yb, so the model must have the same base parameters,
  // in the same order, as at the fit.
  const int nb = (int)beta_.size();
  std::vector<double> Yb((size_t)6 * nb);
  model.baseRegressor(q, dq, ddq, Yb.data());
  for (int i = 0; i < 6; i++) {
    double s = 0;
    for (int b = 0; b < nb; b++) s += Yb[i * nb + b] * beta_[b];
    tau[i] = s;
  }
}
