#ifndef KA_MATRIX6_H
#define KA_MATRIX6_H

#include <assert.h>

#include "matrix/KaMatrix3.h"
#include "matrix/KaVector6.h"

// 6x6 single-precision matrix held as four KaMatrix3 blocks in the order
// m11, m12, m21, m22: mat3_[0] is rows 0-2 x columns 0-2, mat3_[1] rows 0-2 x
// columns 3-5, mat3_[2] rows 3-5 x columns 0-2, mat3_[3] rows 3-5 x columns
// 3-5. Element (i, j) is element (i%3, j%3) of block 2*(i/3) + j/3. Jacobians
// and inertia matrices use it; the operations work block by block.
//
// Results of the named forms must be a different object from every operand,
// except add, subtract, negate and the scaling multiply, which may write into
// an operand. No operation allocates.
class KaMatrix6 {
public:
  KaMatrix6() {}
  KaMatrix6(const KaMatrix3& m11, const KaMatrix3& m12, const KaMatrix3& m21, const KaMatrix3& m22) {
    mat3_[0] = m11;
    mat3_[1] = m12;
    mat3_[2] = m21;
    mat3_[3] = m22;
  }
  KaMatrix6(const KaMatrix6& m) {
    for (int b = 0; b < 4; b++) mat3_[b] = m.mat3_[b];
  }
  KaMatrix6& operator=(const KaMatrix6& m) {
    for (int b = 0; b < 4; b++) mat3_[b] = m.mat3_[b];
    return *this;
  }

  void zero() {
    for (int b = 0; b < 4; b++) mat3_[b].zero();
  }

  // Block i: 0 = m11, 1 = m12, 2 = m21, 3 = m22.
  KaMatrix3& operator[](int i) {
    assert(i>=0 && i<4);
    return mat3_[i];
  }
  const KaMatrix3& operator[](int i) const {
    assert(i>=0 && i<4);
    return mat3_[i];
  }

  float& elementAt(int i, int j) {
    assert(i>=0 && i<6 && j>=0 && j<6);
    return mat3_[2 * (i / 3) + j / 3][i % 3][j % 3];
  }
  const float& elementAt(int i, int j) const {
    assert(i>=0 && i<6 && j>=0 && j<6);
    return mat3_[2 * (i / 3) + j / 3][i % 3][j % 3];
  }

  KaMatrix6 operator-() const;
  void negate(KaMatrix6& out) const;
  KaMatrix6 operator+(const KaMatrix6& m) const;
  KaMatrix6 operator-(const KaMatrix6& m) const;
  void add(const KaMatrix6& m, KaMatrix6& out) const;
  void subtract(const KaMatrix6& m, KaMatrix6& out) const;
  KaMatrix6& operator+=(const KaMatrix6& m);
  KaMatrix6& operator-=(const KaMatrix6& m);
  KaMatrix6 operator*(float s) const;
  void multiply(float s, KaMatrix6& out) const;
  KaMatrix6& operator*=(float s);

  // *this * m; out is a third object.
  KaMatrix6 operator*(const KaMatrix6& m) const;
  void multiply(const KaMatrix6& m, KaMatrix6& out) const;

  // *this * v; out must not be v.
  KaVector6 operator*(const KaVector6& v) const;
  void multiply(const KaVector6& v, KaVector6& out) const;

  // Block (r, c) of out is the transpose of block (c, r); out is not *this.
  KaMatrix6 transpose() const;
  void transpose(KaMatrix6& out) const;

  // Inverse of any invertible matrix (elimination with partial pivoting).
  // A singular matrix yields infinite or NaN elements.
  void inverse(KaMatrix6& out) const;
  KaMatrix6 operator~() const;
  // x with *this * x = b for any invertible matrix, as inverse does it.
  void solve(const KaVector6& b, KaVector6& x) const;

  // Inverse and solve for a symmetric positive-definite matrix (an inertia
  // matrix), through the Cholesky factors of the blocks. Only the lower
  // triangle (m11 and m22 on and below the diagonal, and m21) is read; the
  // inverse comes out exactly symmetric. A matrix that is not positive
  // definite yields infinite or NaN elements.
  void inverseSPD(KaMatrix6& out) const;
  void solveSPD(const KaVector6& b, KaVector6& x) const;

  // Prints "name =\n" (when name is not null), then six rows of six
  // elements, each row as "%.6f %.6f %.6f  %.6f %.6f %.6f\n".
  void display(const char* name = nullptr) const;

private:
  KaMatrix3 mat3_[4];
};

#endif
