#ifndef KA_VECTOR3_H
#define KA_VECTOR3_H

#include <assert.h>

class KaMatrix3;

// Three-component single-precision vector (x, y, z), the base of the matrix
// library. A plain value type: exactly three floats, no heap storage, so an
// array of KaVector3 is a packed array of floats.
//
// Most operations come in two forms: a value-returning operator and a named
// form that writes into a caller-supplied result and allocates nothing. The
// component-wise named forms (negate, add, subtract, both multiply) may write
// into one of their own operands; cross(v, out) must not.
class KaVector3 {
public:
  KaVector3() {
    data_[0] = 0.0f;
    data_[1] = 0.0f;
    data_[2] = 0.0f;
  }
  KaVector3(float x, float y, float z) {
    data_[0] = x;
    data_[1] = y;
    data_[2] = z;
  }
  KaVector3(const KaVector3& v) {
    data_[0] = v.data_[0];
    data_[1] = v.data_[1];
    data_[2] = v.data_[2];
  }
  KaVector3& operator=(const KaVector3& v) {
    data_[0] = v.data_[0];
    data_[1] = v.data_[1];
    data_[2] = v.data_[2];
    return *this;
  }

  // Component i (0 = x, 1 = y, 2 = z); an index outside 0..2 stops the program.
  float& operator[](int i) {
    assert(i>=0 && i<3);
    return data_[i];
  }
  const float& operator[](int i) const {
    assert(i>=0 && i<3);
    return data_[i];
  }
  float& elementAt(int i) {
    assert(i>=0 && i<3);
    return data_[i];
  }
  const float& elementAt(int i) const {
    assert(i>=0 && i<3);
    return data_[i];
  }

  void values(float x, float y, float z) {
    data_[0] = x;
    data_[1] = y;
    data_[2] = z;
  }

  KaVector3 operator-() const;
  void negate(KaVector3& out) const;

  KaVector3 operator+(const KaVector3& v) const;
  void add(const KaVector3& v, KaVector3& out) const;
  KaVector3& operator+=(const KaVector3& v);

  // *this - v.
  KaVector3 operator-(const KaVector3& v) const;
  void subtract(const KaVector3& v, KaVector3& out) const;
  KaVector3& operator-=(const KaVector3& v);

  KaVector3 operator*(float s) const;
  void multiply(float s, KaVector3& out) const;
  KaVector3& operator*=(float s);

  // Component-wise product (x*vx, y*vy, z*vz); the dot product is dot().
  KaVector3 operator*(const KaVector3& v) const;
  void multiply(const KaVector3& v, KaVector3& out) const;

  float dot(const KaVector3& v) const;

  // *this x v. In the named form out must be neither *this nor v.
  KaVector3 cross(const KaVector3& v) const;
  void cross(const KaVector3& v, KaVector3& out) const;

  // The skew-symmetric matrix S with S*w = *this x w (all nine elements set).
  KaMatrix3 cross() const;
  void cross(KaMatrix3& out) const;

  // Outer product *this * v^T: element (i, j) is (*this)[i] * v[j].
  KaMatrix3 multiplyTransposed(const KaVector3& v) const;
  void multiplyTransposed(const KaVector3& v, KaMatrix3& out) const;

  float magnitude() const;

  // Scales to unit length by one reciprocal of the length. A zero vector
  // becomes non-finite; nothing stops the program.
  void normalize();

  // Prints "name\n" (when name is not null), then "(x, y, z)" with no line
  // end, on standard output in order with any printf output.
  void display(const char* name = nullptr) const;

private:
  float data_[3];
};

// The cross-product and outer-product forms return a KaMatrix3.
#include "matrix/KaMatrix3.h"

#endif
