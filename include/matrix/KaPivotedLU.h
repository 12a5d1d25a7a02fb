#ifndef KA_PIVOTED_LU_H
#define KA_PIVOTED_LU_H

#include <math.h>

// LU factorisation with partial pivoting of an N x N single-precision
// matrix, for the small dense systems of the matrix classes: it solves every
// invertible matrix, also one whose leading minors vanish (a permutation,
// say). A singular matrix leaves a zero pivot and its solutions come out
// infinite or NaN, without any report. A plain value with no heap storage.
template <int N>
class KaPivotedLU {
public:
  // Factors a, which gives element (i, j), 0-based, as a.elementAt(i, j).
  template <class Matrix>
  explicit KaPivotedLU(const Matrix& a) {
    for (int i = 0; i < N; i++) {
      perm_[i] = i;
      for (int j = 0; j < N; j++) lu_[i][j] = a.elementAt(i, j);
    }
    for (int k = 0; k < N; k++) {
      int p = k;
      for (int i = k + 1; i < N; i++)
        if (fabsf(lu_[i][k]) > fabsf(lu_[p][k])) p = i;
      if (p != k) {
        for (int j = 0; j < N; j++) {
          float t = lu_[k][j];
          lu_[k][j] = lu_[p][j];
          lu_[p][j] = t;
        }
        int t = perm_[k];
        perm_[k] = perm_[p];
        perm_[p] = t;
      }
      for (int i = k + 1; i < N; i++) {
        lu_[i][k] /= lu_[k][k];
        for (int j = k + 1; j < N; j++) lu_[i][j] -= lu_[i][k] * lu_[k][j];
      }
    }
  }

  // Solves a x = b. b and x hold N floats each, indexed 0..N-1 with [] (a
  // float array, a KaVector3); x may be b.
  template <class In, class Out>
  void solve(const In& b, Out& x) const {
    float y[N] = {};
    for (int i = 0; i < N; i++) {
      float s = b[perm_[i]];
      for (int k = 0; k < i; k++) s -= lu_[i][k] * y[k];
      y[i] = s;
    }
    for (int i = N - 1; i >= 0; i--) {
      float s = y[i];
      for (int k = i + 1; k < N; k++) s -= lu_[i][k] * y[k];
      y[i] = s / lu_[i][i];
    }
    for (int i = 0; i < N; i++) x[i] = y[i];
  }

private:
  float lu_[N][N];
  int perm_[N];
};

#endif
