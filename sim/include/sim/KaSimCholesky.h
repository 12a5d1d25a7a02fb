#ifndef KA_SIM_CHOLESKY_H
#define KA_SIM_CHOLESKY_H

// The simulator's one solver for its small linear systems: a (root-free) Cholesky
// factorisation of a symmetric positive-definite matrix of up to six rows
// in double precision. The simulated arm solves with it for its
// accelerations, inverts its inertia matrix and finds the reactions of its
// stops (a block of the inverse inertia, positive definite as well).
//
// A plain value with no heap storage; nothing allocates.
class KaSimCholesky {
public:
  enum { KA_SIM_CHOLESKY_MAX = 6 };

  KaSimCholesky() : n_(0), ok_(0), l_(), d_() {}

  // Factors the n x n matrix whose element (i, j) is a[i * stride + j]
  // (only the lower triangle is read). 1 when it is positive definite and
  // well conditioned enough to solve with; 0 otherwise (a matrix of more
  // than six rows included), and solves then leave their input alone.
  int factor(const double* a, int n, int stride);
  // The same for element (i, j) = a[idx[i] * stride + idx[j]]: the block of
  // a that the indices pick.
  int factorBlock(const double* a, const int* idx, int n, int stride);
  int ok() const { return ok_; }
  int size() const { return n_; }

  // x = A^-1 x, in place (n elements).
  void solve(double* x) const;
  // The whole inverse into inv, element (i, j) at inv[i * stride + j].
  void inverse(double* inv, int stride) const;

private:
  int finish();

  int n_;
  int ok_;
  double l_[KA_SIM_CHOLESKY_MAX][KA_SIM_CHOLESKY_MAX];  // unit lower factor L of A = L D L^T
  double d_[KA_SIM_CHOLESKY_MAX];                       // 1 / D(i)
};

#endif
