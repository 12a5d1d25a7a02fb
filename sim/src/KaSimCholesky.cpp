#include "sim/KaSimCholesky.h"

#include <math.h>

namespace {
// A pivot this small against the largest diagonal element means the matrix
// is singular for all practical purposes: a solve would only amplify noise.
const double kRelativePivot = 1e-13;
}  // namespace

int KaSimCholesky::factor(const double* a, int n, int stride) {
  static const int kAll[KA_SIM_CHOLESKY_MAX] = {0, 1, 2, 3, 4, 5};
  return factorBlock(a, kAll, n, stride);
}

int KaSimCholesky::factorBlock(const double* a, const int* idx, int n, int stride) {
  ok_ = 0;
  n_ = 0;
  if (n < 0 || n > KA_SIM_CHOLESKY_MAX) return 0;
  n_ = n;
  for (int i = 0; i < n; i++)
    for (int j = 0; j <= i; j++) l_[i][j] = a[idx[i] * stride + idx[j]];
  return finish();
}

int KaSimCholesky::finish() {
  double largest = 0.0;
  for (int i = 0; i < n_; i++) largest = fmax(largest, fabs(l_[i][i]));
  const double smallest = kRelativePivot * largest;
  for (int j = 0; j < n_; j++) {
    double s = l_[j][j];
    for (int k = 0; k < j; k++) s -= l_[j][k] * l_[j][k];
    if (!(s > smallest)) return 0;  // also catches NaN
    const double ljj = sqrt(s);
    d_[j] = 1.0 / ljj;
    l_[j][j] = ljj;
    for (int i = j + 1; i < n_; i++) {
      double t = l_[i][j];
      for (int k = 0; k < j; k++) t -= l_[i][k] * l_[j][k];
      l_[i][j] = t * d_[j];
    }
  }
  ok_ = 1;
  return 1;
}

void KaSimCholesky::solve(double* x) const {
  if (!ok_) return;
  for (int i = 0; i < n_; i++) {
    double s = x[i];
    for (int k = 0; k < i; k++) s -= l_[i][k] * x[k];
    x[i] = s * d_[i];
  }
  for (int i = n_ - 1; i >= 0; i--) {
    double s = x[i];
    for (int k = i + 1; k < n_; k++) s -= l_[k][i] * x[k];
    x[i] = s * d_[i];
  }
}

void KaSimCholesky::inverse(double* inv, int stride) const {
  if (!ok_) return;
  double col[KA_SIM_CHOLESKY_MAX];
  for (int c = 0; c < n_; c++) {
    for (int r = 0; r < n_; r++) col[r] = r == c ? 1.0 : 0.0;
    solve(col);
    for (int r = 0; r < n_; r++) inv[r * stride + c] = col[r];
  }
}
