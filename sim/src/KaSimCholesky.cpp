#include "sim/KaSimCholesky.h"
#include "sim/KaSimHotPath.h"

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

KA_SIM_HOT int KaSimCholesky::factorBlock(const double* a, const int* idx, int n, int stride) {
  ok_ = 0;
  n_ = 0;
  if (n < 0 || n > KA_SIM_CHOLESKY_MAX) return 0;
  n_ = n;
  for (int i = 0; i < n; i++)
    for (int j = 0; j <= i; j++) l_[i][j] = a[idx[i] * stride + idx[j]];
  return finish();
}

namespace {

// The factor and the solves for a size known when compiled, so that the
// loops unroll (the arm solves with six rows several times a step). The
// factor is the one without square roots, A = L D L^T with L unit lower
// triangular: its chain of dependent operations is shorter by a root per
// row, and a solve scales by D^-1 once between the two substitutions.
template <int N>
inline __attribute__((always_inline)) int factorFixed(double (*l)[KaSimCholesky::KA_SIM_CHOLESKY_MAX],
                                                      double* d, double smallest) {
  double D[N > 0 ? N : 1] = {};
  for (int j = 0; j < N; j++) {
    double e[N > 0 ? N : 1] = {};  // L(j, k) D(k)
    double s = l[j][j];
    for (int k = 0; k < j; k++) {
      e[k] = l[j][k] * D[k];
      s -= l[j][k] * e[k];
    }
    if (!(s > smallest)) return 0;  // also catches NaN
    D[j] = s;
    d[j] = 1.0 / s;
    l[j][j] = 1.0;
    for (int i = j + 1; i < N; i++) {
      double t = l[i][j];
      for (int k = 0; k < j; k++) t -= l[i][k] * e[k];
      l[i][j] = t * d[j];
    }
  }
  return 1;
}

template <int N>
inline __attribute__((always_inline)) void solveFixed(const double (*l)[KaSimCholesky::KA_SIM_CHOLESKY_MAX],
                                                      const double* d, double* x) {
  for (int i = 1; i < N; i++) {
    double s = x[i];
    for (int k = 0; k < i; k++) s -= l[i][k] * x[k];
    x[i] = s;
  }
  for (int i = 0; i < N; i++) x[i] *= d[i];
  for (int i = N - 2; i >= 0; i--) {
    double s = x[i];
    for (int k = i + 1; k < N; k++) s -= l[k][i] * x[k];
    x[i] = s;
  }
}

}  // namespace

KA_SIM_HOT int KaSimCholesky::finish() {
  double largest = 0.0;
  for (int i = 0; i < n_; i++) {
    const double a = fabs(l_[i][i]);
    if (a > largest) largest = a;
  }
  const double smallest = kRelativePivot * largest;
  int ok = 0;
  switch (n_) {
    case 0:
      ok = 1;
      break;
    case 1:
      ok = factorFixed<1>(l_, d_, smallest);
      break;
    case 2:
      ok = factorFixed<2>(l_, d_, smallest);
      break;
    case 3:
      ok = factorFixed<3>(l_, d_, smallest);
      break;
    case 4:
      ok = factorFixed<4>(l_, d_, smallest);
      break;
    case 5:
      ok = factorFixed<5>(l_, d_, smallest);
      break;
    default:
      ok = factorFixed<6>(l_, d_, smallest);
      break;
  }
  ok_ = ok;
  return ok;
}

KA_SIM_HOT void KaSimCholesky::solve(double* x) const {
  if (!ok_) return;
  switch (n_) {
    case 0:
      break;
    case 1:
      solveFixed<1>(l_, d_, x);
      break;
    case 2:
      solveFixed<2>(l_, d_, x);
      break;
    case 3:
      solveFixed<3>(l_, d_, x);
      break;
    case 4:
      solveFixed<4>(l_, d_, x);
      break;
    case 5:
      solveFixed<5>(l_, d_, x);
      break;
    default:
      solveFixed<6>(l_, d_, x);
      break;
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
