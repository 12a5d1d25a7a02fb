/*
 * Does arithmetic, transposition, inversion and linear solving on 3x3 float matrices stored row by
 * row in nine elements. The value-returning operators pass a local result to the method with an
 * out parameter, which holds the arithmetic. Inverting and solving first factor the matrix, then
 * substitute: general matrices take a Crout factorisation with a pivoted one as fallback,
 * symmetric positive definite ones a Cholesky factorisation without fallback. Each kind of factor
 * must go to the substitution written for its layout.
 */
#include "matrix/KaMatrix3.h"

#include <math.h>
#include <stdio.h>

#include "matrix/KaPivotedLU.h"

namespace {

// Compares with exactly zero, so a merely tiny pivot does not count. A zero pivot makes later
// entries infinite or NaN, but the pivot itself stays zero and is still found here.
bool hasZeroPivot(const KaMatrix3& LU) { return LU[0][0] == 0.0f || LU[1][1] == 0.0f || LU[2][2] == 0.0f; }

}  // namespace

KaMatrix3 KaMatrix3::operator-() const {
  KaMatrix3 out;
  negate(out);
  return out;
}

void KaMatrix3::negate(KaMatrix3& out) const {
  for (int i = 0; i < 9; i++) out.data_[i] = -data_[i];
}

KaMatrix3 KaMatrix3::operator+(const KaMatrix3& m) const {
  KaMatrix3 out;
  add(m, out);
  return out;
}

KaMatrix3 KaMatrix3::operator-(const KaMatrix3& m) const {
  KaMatrix3 out;
  subtract(m, out);
  return out;
}

// Works element by element, so out may be one of the operands.
void KaMatrix3::add(const KaMatrix3& m, KaMatrix3& out) const {
  for (int i = 0; i < 9; i++) out.data_[i] = data_[i] + m.data_[i];
}

void KaMatrix3::subtract(const KaMatrix3& m, KaMatrix3& out) const {
  for (int i = 0; i < 9; i++) out.data_[i] = data_[i] - m.data_[i];
}

KaMatrix3& KaMatrix3::operator+=(const KaMatrix3& m) {
  for (int i = 0; i < 9; i++) data_[i] += m.data_[i];
  return *this;
}

KaMatrix3& KaMatrix3::operator-=(const KaMatrix3& m) {
  for (int i = 0; i < 9; i++) data_[i] -= m.data_[i];
  return *this;
}

KaMatrix3 KaMatrix3::operator*(float s) const {
  KaMatrix3 out;
  multiply(s, out);
  return out;
}

void KaMatrix3::multiply(float s, KaMatrix3& out) const {
  for (int i = 0; i < 9; i++) out.data_[i] = data_[i] * s;
}

KaMatrix3& KaMatrix3::operator*=(float s) {
  for (int i = 0; i < 9; i++) data_[i] *= s;
  return *this;
}

KaMatrix3 KaMatrix3::operator*(const KaMatrix3& m) const {
  KaMatrix3 out;
  multiply(m, out);
  return out;
}

// Element (i, j) is row i of *this times column j of m. out must be neither operand, because its
// elements are written while both are still being read; operator*= therefore goes through a
// temporary.
void KaMatrix3::multiply(const KaMatrix3& m, KaMatrix3& out) const {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      float s = 0.0f;
      for (int k = 0; k < 3; k++) s += data_[3 * i + k] * m.data_[3 * k + j];
      out.data_[3 * i + j] = s;
    }
}

KaMatrix3& KaMatrix3::operator*=(const KaMatrix3& m) {
  KaMatrix3 product;
  multiply(m, product);
  *this = product;
  return *this;
}

KaVector3 KaMatrix3::operator*(const KaVector3& v) const {
  KaVector3 out;
  multiply(v, out);
  return out;
}

void KaMatrix3::multiply(const KaVector3& v, KaVector3& out) const {
  for (int i = 0; i < 3; i++) {
    float s = 0.0f;
    for (int k = 0; k < 3; k++) s += data_[3 * i + k] * v[k];
    out[i] = s;
  }
}

KaMatrix3 KaMatrix3::transpose() const {
  KaMatrix3 out;
  transpose(out);
  return out;
}

// out must not be *this: element (0, 1) would be overwritten before it is read for (1, 0).
void KaMatrix3::transpose(KaMatrix3& out) const {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out.data_[3 * i + j] = data_[3 * j + i];
}

// Sets elements (0, 0), (1, 1) and (2, 2) and leaves the off-diagonal ones as they were.
void KaMatrix3::diagonal(float a, float b, float c) {
  data_[0] = a;
  data_[4] = b;
  data_[8] = c;
}

KaVector3 KaMatrix3::diagonal() const { return KaVector3(data_[0], data_[4], data_[8]); }

void KaMatrix3::diagonal(KaVector3& out) const { out.values(data_[0], data_[4], data_[8]); }

namespace {

// Row i of a times row j of b.
float rowDot(const KaMatrix3& a, int i, const KaMatrix3& b, int j) {
  // This is element (i, j) of a times the transpose of b, found without forming the transpose.
  float s = 0.0f;
  for (int k = 0; k < 3; k++) s += a[i][k] * b[j][k];
  return s;
}

}  // namespace

void KaMatrix3::angularError(const KaMatrix3& R, KaVector3& out) const {
  out[0] = -0.5 * (rowDot(*this, 1, R, 2) - rowDot(*this, 2, R, 1));
  out[1] = -0.5 * (rowDot(*this, 2, R, 0) - rowDot(*this, 0, R, 2));
  out[2] = -0.5 * (rowDot(*this, 0, R, 1) - rowDot(*this, 1, R, 0));
}

// Packs both factors into one matrix: L with its diagonal below, U above, whose diagonal of ones
// is not stored. Later entries use earlier ones, so the order matters. Rows (2 1 0), (4 5 3), (0 3
// 4) become (2 0.5 0), (4 3 1), (0 3 1). There are no row exchanges; callers check the pivots
// afterwards.
void KaMatrix3::LUdecomp(KaMatrix3& LU) const {
  const KaMatrix3& A = *this;
  for (int i = 0; i < 3; i++) LU[i][0] = A[i][0];
  for (int j = 1; j < 3; j++) LU[0][j] = A[0][j] / LU[0][0];
  for (int j = 1; j < 3; j++) LU[j][1] = A[j][1] - LU[j][0] * LU[0][1];
  LU[1][2] = (A[1][2] - LU[1][0] * LU[0][2]) / LU[1][1];
  float s = 0.0f;
  s += LU[2][0] * LU[0][2];
  s += LU[2][1] * LU[1][2];
  LU[2][2] = A[2][2] - s;
}

// Solves L * y = b downwards, then U * x = y upwards. Only LU is used, not *this, and x may be b
// because b is fully read before x is written.
void KaMatrix3::BackSub(const KaMatrix3& LU, const KaVector3& b, KaVector3& x) const {
  float y[3];
  y[0] = b[0] / LU[0][0];
  for (int i = 1; i < 3; i++) {
    float s = 0.0f;
    for (int k = 0; k < i; k++) s += LU[i][k] * y[k];
    y[i] = (b[i] - s) / LU[i][i];
  }
  // No division here or in the loop below, since the diagonal of U is one.
  x[2] = y[2];
  for (int i = 1; i >= 0; i--) {
    float s = 0.0f;
    for (int k = i + 1; k < 3; k++) s += LU[i][k] * x[k];
    x[i] = y[i] - s;
  }
}

// Finds L with L * L^T equal to *this, reading only the lower triangle. The matrix must be
// positive definite: otherwise a square root can get a negative argument and give NaN, or a
// division can meet zero.
void KaMatrix3::LUdecompSPD(KaMatrix3& LL) const {
  const KaMatrix3& A = *this;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < i; j++) {
      float s = 0.0f;
      for (int k = 0; k < j; k++) s += LL[j][k] * LL[i][k];
      float v = (A[i][j] - s) / LL[j][j];
      LL[i][j] = v;
      // The mirrored copy lets BackSubSPD read L^T as the upper triangle.
      LL[j][i] = v;
    }
    float s = 0.0f;
    for (int k = 0; k < i; k++) s += LL[i][k] * LL[i][k];
    LL[i][i] = sqrtf(A[i][i] - s);
  }
}

// Unlike BackSub, both passes divide by the diagonal, as L and L^T share it.
void KaMatrix3::BackSubSPD(const KaMatrix3& LL, const KaVector3& b, KaVector3& x) const {
  float y[3];
  y[0] = b[0] / LL[0][0];
  for (int i = 1; i < 3; i++) {
    float s = 0.0f;
    for (int k = 0; k < i; k++) s += LL[i][k] * y[k];
    y[i] = (b[i] - s) / LL[i][i];
  }
  x[2] = y[2] / LL[2][2];
  for (int i = 1; i >= 0; i--) {
    float s = 0.0f;
    for (int k = i + 1; k < 3; k++) s += LL[i][k] * x[k];
    x[i] = (y[i] - s) / LL[i][i];
  }
}

void KaMatrix3::inverse(KaMatrix3& out) const {
  KaMatrix3 LU;
  LUdecomp(LU);
  KaVector3 e, x;
  if (hasZeroPivot(LU)) {
    // Pivoting only when the Crout factorisation meets an exactly zero
    // pivot, so that an invertible matrix whose leading minors vanish is
    // still inverted.
    KaPivotedLU<3> plu(*this);
    for (int c = 0; c < 3; c++) {
      e.values(0.0f, 0.0f, 0.0f);
      e[c] = 1.0f;
      plu.solve(e, x);
      for (int i = 0; i < 3; i++) out.data_[3 * i + c] = x[i];
    }
    return;
  }
  // Solving for unit vector c gives column c of the inverse.
  for (int c = 0; c < 3; c++) {
    e.values(0.0f, 0.0f, 0.0f);
    e[c] = 1.0f;
    BackSub(LU, e, x);
    for (int i = 0; i < 3; i++) out.data_[3 * i + c] = x[i];
  }
}

KaMatrix3 KaMatrix3::operator~() const {
  KaMatrix3 out;
  inverse(out);
  return out;
}

void KaMatrix3::inverseSPD(KaMatrix3& out) const {
  KaMatrix3 LL;
  LUdecompSPD(LL);
  KaVector3 e, x;
  for (int c = 0; c < 3; c++) {
    e.values(0.0f, 0.0f, 0.0f);
    e[c] = 1.0f;
    BackSubSPD(LL, e, x);
    for (int i = 0; i < 3; i++) out.data_[3 * i + c] = x[i];
  }
}

void KaMatrix3::solve(const KaVector3& b, KaVector3& x) const {
  KaMatrix3 LU;
  LUdecomp(LU);
  if (hasZeroPivot(LU)) {
    // Factors *this afresh, because LU is unusable after a zero pivot.
    KaPivotedLU<3>(*this).solve(b, x);
    return;
  }
  BackSub(LU, b, x);
}

void KaMatrix3::solveSPD(const KaVector3& b, KaVector3& x) const {
  KaMatrix3 LL;
  LUdecompSPD(LL);
  BackSubSPD(LL, b, x);
}

void KaMatrix3::display(const char* name) const {
  if (name != nullptr) printf("%s =\n", name);
  for (int i = 0; i < 3; i++) printf("%.6f %.6f %.6f\n", data_[3 * i], data_[3 * i + 1], data_[3 * i + 2]);
}
