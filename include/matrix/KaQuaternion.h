#ifndef KA_QUATERNION_H
#define KA_QUATERNION_H

#include "matrix/KaMatrix3.h"
#include "matrix/KaVector3.h"

// Closeness to the identity rotation below which axisAngle reports no
// rotation, and the tolerance of rotation equality (operator==).
constexpr double KA_QUATERNION_EPSILON = 1e-05;

// Single-precision quaternion (w_, v_) standing for a 3-D rotation. The
// rotation operations assume unit length and never normalise on their own;
// q and -q stand for the same rotation. Angles are in radians.
//
// The rotation matrix of (w, x, y, z) is
//   [1-2(y2+z2)  2(xy-wz)    2(xz+wy)  ]
//   [2(xy+wz)    1-2(x2+z2)  2(yz-wx)  ]
//   [2(xz-wy)    2(yz+wx)    1-2(x2+y2)]
// and maps p to the same vector as multiply(p, out).
class KaQuaternion {
public:
  // The identity rotation.
  KaQuaternion() : w_(1.0f), v_(0.0f, 0.0f, 0.0f) {}
  KaQuaternion(const KaQuaternion& q) : w_(q.w_), v_(q.v_) {}
  KaQuaternion& operator=(const KaQuaternion& q) {
    w_ = q.w_;
    v_ = q.v_;
    return *this;
  }
  KaQuaternion(float w, const KaVector3& v) : w_(w), v_(v) {}
  KaQuaternion(float w, float x, float y, float z) : w_(w), v_(x, y, z) {}
  // Rotation by angle about a unit axis, as values(axis, angle).
  KaQuaternion(const KaVector3& axis, float angle) { values(axis, angle); }

  void values(float w, float x, float y, float z) {
    w_ = w;
    v_.values(x, y, z);
  }
  void identity() {
    w_ = 1.0f;
    v_.values(0.0f, 0.0f, 0.0f);
  }
  float& w() { return w_; }
  float w() const { return w_; }
  KaVector3 v() const { return v_; }

  // Column 2 of the rotation matrix.
  KaVector3 thirdColumn() const { return column(2); }
  void thirdColumn(KaVector3& dest) const { column(2, dest); }

  KaQuaternion operator-() const;
  void negate(KaQuaternion& out) const;

  // Conjugate (w, -x, -y, -z): the inverse of a unit quaternion.
  KaQuaternion operator~() const;
  void inverse(KaQuaternion& out) const;

  KaQuaternion operator+(const KaQuaternion& q) const;
  KaQuaternion operator-(const KaQuaternion& q) const;
  void add(const KaQuaternion& q, KaQuaternion& out) const;
  void subtract(const KaQuaternion& q, KaQuaternion& out) const;
  KaQuaternion& operator+=(const KaQuaternion& q);
  KaQuaternion& operator-=(const KaQuaternion& q);

  // Hamilton product *this (x) q. multiply's out must differ from both
  // operands; operator*= is safe with itself.
  KaQuaternion operator*(const KaQuaternion& q) const;
  void multiply(const KaQuaternion& q, KaQuaternion& out) const;
  KaQuaternion& operator*=(const KaQuaternion& q);

  KaQuaternion operator*(float s) const;
  void multiply(float s, KaQuaternion& out) const;
  KaQuaternion& operator*=(float s);

  // p rotated by this quaternion; out must not be p.
  KaVector3 operator*(const KaVector3& p) const;
  void multiply(const KaVector3& p, KaVector3& out) const;

  float dot(const KaQuaternion& q) const;

  // 1 when both stand for the same rotation (|dot| >= 1 - KA_QUATERNION_EPSILON),
  // else 0; 0 for NaN components.
  int operator==(const KaQuaternion& q) const;

  // Scales to unit length; a zero quaternion becomes non-finite.
  void normalize();

  // Rotation by angle about axis; the axis is taken as it is (unit length
  // needed for a unit quaternion).
  void values(const KaVector3& axis, float angle);

  // Unit axis and angle in [0, 2*pi]. Within KA_QUATERNION_EPSILON of no
  // rotation it gives angle 0 and axis (0, 0, 1). A quaternion far from
  // unit length with a (near) zero vector part stops the program.
  void axisAngle(KaVector3& axis, float& angle) const;

  KaMatrix3 matrix() const;
  void matrix(KaMatrix3& m) const;

  // Column i of the rotation matrix for i = 1 or 2; any other i gives column 0.
  KaVector3 column(int i) const;
  void column(int i, KaVector3& out) const;

  // Rotation vector that turns q into *this for small differences:
  // 2 * vector part of *this (x) conj(q), zero when the two agree.
  void angularError(const KaQuaternion& q, KaVector3& e) const;

  // (0, omega) (x) *this for an angular velocity omega in the fixed frame:
  // twice the time derivative of the quaternion.
  void velocity(const KaVector3& omega, KaQuaternion& out) const;

  // Prints "name =\n" (when name is not null), then "[w, (x, y, z)]" with
  // no line end.
  void display(const char* name = nullptr) const;

private:
  float w_;
  KaVector3 v_;
};

#endif
