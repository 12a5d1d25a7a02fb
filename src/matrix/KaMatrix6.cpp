#include "matrix/KaMatrix6.h"

#include <stdio.h>

#include "matrix/KaPivotedLU.h"

KaMatrix6 KaMatrix6::operator-() const {
  KaMatrix6 out;
  negate(out);
  return out;
}

void KaMatrix6::negate(KaMatrix6& out) const {
  for (int b = 0; b < 4; b++) mat3_[b].negate(out.mat3_[b]);
}

KaMatrix6 KaMatrix6::operator+(const KaMatrix6& m) const {
  KaMatrix6 out;
  add(m, out);
  return out;
}

KaMatrix6 KaMatrix6::operator-(const KaMatrix6& m) const {
  KaMatrix6 out;
  subtract(m, out);
  return out;
}

void KaMatrix6::add(const KaMatrix6& m, KaMatrix6& out) const {
  for (int b = 0; b < 4; b++) mat3_[b].add(m.mat3_[b], out.mat3_[b]);
}

void KaMatrix6::subtract(const KaMatrix6& m, KaMatrix6& out) const {
  for (int b = 0; b < 4; b++) mat3_[b].subtract(m.mat3_[b], out.mat3_[b]);
}

KaMatrix6& KaMatrix6::operator+=(const KaMatrix6& m) {
  for (int b = 0; b < 4; b++) mat3_[b] += m.mat3_[b];
  return *this;
}

KaMatrix6& KaMatrix6::operator-=(const KaMatrix6& m) {
  for (int b = 0; b < 4; b++) mat3_[b] -= m.mat3_[b];
  return *this;
}

KaMatrix6 KaMatrix6::operator*(float s) const {
  KaMatrix6 out;
  multiply(s, out);
  return out;
}

void KaMatrix6::multiply(float s, KaMatrix6& out) const {
  for (int b = 0; b < 4; b++) mat3_[b].multiply(s, out.mat3_[b]);
}

KaMatrix6& KaMatrix6::operator*=(float s) {
  for (int b = 0; b < 4; b++) mat3_[b] *= s;
  return *this;
}

KaMatrix6 KaMatrix6::operator*(const KaMatrix6& m) const {
  KaMatrix6 out;
  multiply(m, out);
  return out;
}

void KaMatrix6::multiply(const KaMatrix6& m, KaMatrix6& out) const {
  KaMatrix3 t;
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 2; c++) {
      mat3_[2 * r].multiply(m.mat3_[c], out.mat3_[2 * r + c]);
      mat3_[2 * r + 1].multiply(m.mat3_[2 + c], t);
      out.mat3_[2 * r + c] += t;
    }
}

KaVector6 KaMatrix6::operator*(const KaVector6& v) const {
  KaVector6 out;
  multiply(v, out);
  return out;
}

void KaMatrix6::multiply(const KaVector6& v, KaVector6& out) const {
  KaVector3 t;
  for (int r = 0; r < 2; r++) {
    mat3_[2 * r].multiply(v[0], out[r]);
    mat3_[2 * r + 1].multiply(v[1], t);
    out[r] += t;
  }
}

KaMatrix6 KaMatrix6::transpose() const {
  KaMatrix6 out;
  transpose(out);
  return out;
}

void KaMatrix6::transpose(KaMatrix6& out) const {
  mat3_[0].transpose(out.mat3_[0]);
  mat3_[2].transpose(out.mat3_[1]);
  mat3_[1].transpose(out.mat3_[2]);
  mat3_[3].transpose(out.mat3_[3]);
}

// The inertia matrices of the arm are inverted with a pivoted LU of the
// whole matrix: their upper-left block can be singular where the whole
// matrix is not, so a block-wise scheme without row exchanges will not do.
void KaMatrix6::inverse(KaMatrix6& out) const {
  const KaPivotedLU<6> lu(*this);
  float e[6], x[6];
  for (int c = 0; c < 6; c++) {
    for (int i = 0; i < 6; i++) e[i] = 0.0f;
    e[c] = 1.0f;
    lu.solve(e, x);
    for (int i = 0; i < 6; i++) out.elementAt(i, c) = x[i];
  }
}

KaMatrix6 KaMatrix6::operator~() const {
  KaMatrix6 out;
  inverse(out);
  return out;
}

void KaMatrix6::solve(const KaVector6& b, KaVector6& x) const {
  const KaPivotedLU<6> lu(*this);
  float bb[6], xx[6];
  for (int i = 0; i < 6; i++) bb[i] = b.elementAt(i);
  lu.solve(bb, xx);
  for (int i = 0; i < 6; i++) x.elementAt(i) = xx[i];
}

// With A = [[A11, A21^T], [A21, A22]] and the Schur complement
// S = A22 - A21 * A11^-1 * A21^T (positive definite when A is), the inverse is
//   [[A11^-1 + B * S^-1 * B^T, -B * S^-1], [-S^-1 * B^T, S^-1]],  B = A11^-1 * A21^T.
// Both 3x3 inverses go through the Cholesky factors of KaMatrix3.
void KaMatrix6::inverseSPD(KaMatrix6& out) const {
  KaMatrix3 a11inv, a12, b, s, sinv, t;
  mat3_[0].inverseSPD(a11inv);
  mat3_[2].transpose(a12);
  a11inv.multiply(a12, b);
  mat3_[2].multiply(b, t);
  mat3_[3].subtract(t, s);
  s.inverseSPD(sinv);
  b.multiply(sinv, t);
  t.negate(out.mat3_[1]);
  out.mat3_[1].transpose(out.mat3_[2]);
  b.transpose(a12);
  out.mat3_[1].multiply(a12, t);
  a11inv.subtract(t, out.mat3_[0]);
  out.mat3_[3] = sinv;
  // The diagonal blocks come out symmetric only up to rounding; callers
  // treat the result as a symmetric matrix, so make it one.
  for (int d = 0; d < 4; d += 3)
    for (int i = 0; i < 3; i++)
      for (int j = i + 1; j < 3; j++) {
        float m = 0.5f * (out.mat3_[d][i][j] + out.mat3_[d][j][i]);
        out.mat3_[d][i][j] = m;
        out.mat3_[d][j][i] = m;
      }
}

void KaMatrix6::solveSPD(const KaVector6& b, KaVector6& x) const {
  // Block elimination: S * x2 = b2 - A21 * A11^-1 * b1, then
  // A11 * x1 = b1 - A21^T * x2.
  KaMatrix3 a11inv, a12, bm, s, t;
  KaVector3 y1, r, x2;
  mat3_[0].inverseSPD(a11inv);
  mat3_[2].transpose(a12);
  a11inv.multiply(a12, bm);
  mat3_[2].multiply(bm, t);
  mat3_[3].subtract(t, s);
  a11inv.multiply(b[0], y1);
  mat3_[2].multiply(y1, r);
  r = b[1] - r;
  s.solveSPD(r, x2);
  a12.multiply(x2, r);
  r = b[0] - r;
  mat3_[0].solveSPD(r, x[0]);
  x[1] = x2;
}

void KaMatrix6::display(const char* name) const {
  if (name != nullptr) printf("%s =\n", name);
  for (int i = 0; i < 6; i++) {
    const float* left = mat3_[2 * (i / 3)][i % 3];
    const float* right = mat3_[2 * (i / 3) + 1][i % 3];
    printf("%.6f %.6f %.6f  %.6f %.6f %.6f\n", left[0], left[1], left[2], right[0], right[1], right[2]);
  }
}
