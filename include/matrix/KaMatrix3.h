#ifndef KA_MATRIX3_H
#define KA_MATRIX3_H

#include <assert.h>

#include "matrix/KaVector3.h"

// 3x3 single-precision matrix, nine floats in row-major order: element (i, j)
// is data_[3*i + j]. A plain value type with no heap storage; it carries
// rotation matrices, the blocks of a KaMatrix6 and small linear systems.
//
// Most operations have a value-returning operator and a named form that
// writes a caller-supplied result. Unless noted, the result of a named form
// must be a different object from every operand.
//
// The solvers are written out for three-by-three systems. The general ones
// (LUdecomp/BackSub, inverse, operator~, solve) use a Crout factorisation
// without pivoting; only when it meets an exactly zero pivot do inverse,
// operator~ and solve switch to a pivoted elimination, so every invertible
// matrix is inverted. A singular matrix, or a matrix that is not positive
// definite given to the SPD forms, yields infinite or NaN elements without
// any report.
class KaMatrix3 {
public:
  KaMatrix3() { zero(); }
  // Nine elements in storage order (row by row).
  KaMatrix3(float x1, float x2, float x3, float x4, float x5, float x6, float x7, float x8, float x9) {
    data_[0] = x1;
    data_[1] = x2;
    data_[2] = x3;
    data_[3] = x4;
    data_[4] = x5;
    data_[5] = x6;
    data_[6] = x7;
    data_[7] = x8;
    data_[8] = x9;
  }
  KaMatrix3(const KaMatrix3& m) {
    for (int i = 0; i < 9; i++) data_[i] = m.data_[i];
  }
  KaMatrix3& operator=(const KaMatrix3& m) {
    if (this != &m)
      for (int i = 0; i < 9; i++) data_[i] = m.data_[i];
    return *this;
  }

  void zero() {
    for (int i = 0; i < 9; i++) data_[i] = 0.0f;
  }

  // Row `row` as a pointer to its three floats: m[i][j] is element (i, j).
  float* operator[](int row) {
    assert(row>=0 && row<3);
    return &data_[3 * row];
  }
  const float* operator[](int row) const {
    assert(row>=0 && row<3);
    return &data_[3 * row];
  }

  float& elementAt(int i, int j) {
    assert(i>=0 && i<3 && j>=0 && j<3);
    return data_[3 * i + j];
  }
  const float& elementAt(int i, int j) const {
    assert(i>=0 && i<3 && j>=0 && j<3);
    return data_[3 * i + j];
  }

  // Named forms may write into *this or an operand.
  KaMatrix3 operator-() const;
  void negate(KaMatrix3& out) const;
  KaMatrix3 operator+(const KaMatrix3& m) const;
  KaMatrix3 operator-(const KaMatrix3& m) const;
  void add(const KaMatrix3& m, KaMatrix3& out) const;
  void subtract(const KaMatrix3& m, KaMatrix3& out) const;
  KaMatrix3& operator+=(const KaMatrix3& m);
  KaMatrix3& operator-=(const KaMatrix3& m);
  KaMatrix3 operator*(float s) const;
  void multiply(float s, KaMatrix3& out) const;
  KaMatrix3& operator*=(float s);

  // *this * m. operator*= forms all nine products before storing any, so
  // a *= a is correct; multiply's out must be a third object.
  KaMatrix3 operator*(const KaMatrix3& m) const;
  void multiply(const KaMatrix3& m, KaMatrix3& out) const;
  KaMatrix3& operator*=(const KaMatrix3& m);

  // *this * v; out must not be v.
  KaVector3 operator*(const KaVector3& v) const;
  void multiply(const KaVector3& v, KaVector3& out) const;

  // out must not be *this.
  KaMatrix3 transpose() const;
  void transpose(KaMatrix3& out) const;

  // The setter writes only the three diagonal elements; the rest keep their values.
  void diagonal(float a, float b, float c);
  KaVector3 diagonal() const;
  void diagonal(KaVector3& out) const;

  // Orientation error of this rotation against R:
  // -0.5 * sum over k of column k of *this x column k of R. For *this equal
  // to (I + [d]x) * R it is d to first order.
  void angularError(const KaMatrix3& R, KaVector3& out) const;

  // Crout factors without pivoting: L in the lower triangle with the
  // diagonal, U (unit diagonal, not stored) in the strict upper triangle.
  void LUdecomp(KaMatrix3& LU) const;
  // Solves with factors from LUdecomp; *this plays no part.
  void BackSub(const KaMatrix3& LU, const KaVector3& b, KaVector3& x) const;

  // Cholesky factor of a symmetric positive-definite *this (only the lower
  // triangle is read), stored in both triangles: L below, L^T above.
  void LUdecompSPD(KaMatrix3& LL) const;
  // Solves with factors from LUdecompSPD; *this plays no part.
  void BackSubSPD(const KaMatrix3& LL, const KaVector3& b, KaVector3& x) const;

  void inverse(KaMatrix3& out) const;
  KaMatrix3 operator~() const;
  void inverseSPD(KaMatrix3& out) const;
  // x with *this * x = b.
  void solve(const KaVector3& b, KaVector3& x) const;
  void solveSPD(const KaVector3& b, KaVector3& x) const;

  // Prints "name =\n" (when name is not null), then each row as
  // "%.6f %.6f %.6f\n".
  void display(const char* name = nullptr) const;

private:
  float data_[9];
};

#endif
