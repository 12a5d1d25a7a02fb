/*
 * Does quaternion arithmetic on a scalar part w_ and a vector part v_, and uses it to compose,
 * apply and convert rotations. Rotating vectors, inverting, comparing and converting all assume
 * unit length; sums and scaling change that length, and normalize() brings it back. The
 * value-returning operators fill a local through the matching out-parameter method. The matrix and
 * column forms share one set of formulas and must stay in step.
 */
#include "matrix/KaQuaternion.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>

KaQuaternion KaQuaternion::operator-() const {
  KaQuaternion out;
  negate(out);
  return out;
}

void KaQuaternion::negate(KaQuaternion& out) const {
  out.w_ = -w_;
  v_.negate(out.v_);
}

KaQuaternion KaQuaternion::operator~() const {
  KaQuaternion out;
  inverse(out);
  return out;
}

// Takes the conjugate, which is the inverse only at unit length; nothing divides by the squared
// length.
void KaQuaternion::inverse(KaQuaternion& out) const {
  out.w_ = w_;
  v_.negate(out.v_);
}

KaQuaternion KaQuaternion::operator+(const KaQuaternion& q) const {
  KaQuaternion out;
  add(q, out);
  return out;
}

KaQuaternion KaQuaternion::operator-(const KaQuaternion& q) const {
  KaQuaternion out;
  subtract(q, out);
  return out;
}

void KaQuaternion::add(const KaQuaternion& q, KaQuaternion& out) const {
  out.w_ = w_ + q.w_;
  v_.add(q.v_, out.v_);
}

void KaQuaternion::subtract(const KaQuaternion& q, KaQuaternion& out) const {
  out.w_ = w_ - q.w_;
  v_.subtract(q.v_, out.v_);
}

KaQuaternion& KaQuaternion::operator+=(const KaQuaternion& q) {
  w_ += q.w_;
  v_ += q.v_;
  return *this;
}

KaQuaternion& KaQuaternion::operator-=(const KaQuaternion& q) {
  w_ -= q.w_;
  v_ -= q.v_;
  return *this;
}

KaQuaternion KaQuaternion::operator*(const KaQuaternion& q) const {
  KaQuaternion out;
  multiply(q, out);
  return out;
}

// Scalar part w1 * w2 - v1 . v2, vector part w1 * v2 + w2 * v1 + v1 x v2. The cross product makes
// the order of operands matter. out must be neither operand, as w_ and v_ are read again after out
// is written.
void KaQuaternion::multiply(const KaQuaternion& q, KaQuaternion& out) const {
  out.w_ = w_ * q.w_ - v_.dot(q.v_);
  q.v_.multiply(w_, out.v_);
  KaVector3 t;
  v_.multiply(q.w_, t);
  out.v_ += t;
  v_.cross(q.v_, t);
  out.v_ += t;
}

KaQuaternion& KaQuaternion::operator*=(const KaQuaternion& q) {
  KaQuaternion product;
  multiply(q, product);
  *this = product;
  return *this;
}

KaQuaternion KaQuaternion::operator*(float s) const {
  KaQuaternion out;
  multiply(s, out);
  return out;
}

void KaQuaternion::multiply(float s, KaQuaternion& out) const {
  out.w_ = w_ * s;
  v_.multiply(s, out.v_);
}

KaQuaternion& KaQuaternion::operator*=(float s) {
  w_ *= s;
  v_ *= s;
  return *this;
}

KaVector3 KaQuaternion::operator*(const KaVector3& p) const {
  KaVector3 out;
  multiply(p, out);
  return out;
}

// Expands q * p * ~q into (w^2 - v.v) p + 2w (v x p) + 2 (v.p) v. For a quarter turn about z, w
// and z are 0.7071, so p = (1, 0, 0) keeps nothing from the first term and gains (0, 1, 0) from
// the second. p is read after out is written, so they must differ.
void KaQuaternion::multiply(const KaVector3& p, KaVector3& out) const {
  p.multiply(w_ * w_ - v_.dot(v_), out);
  KaVector3 t;
  v_.cross(p, t);
  t *= 2.0f * w_;
  out += t;
  v_.multiply(2.0f * v_.dot(p), t);
  out += t;
}

float KaQuaternion::dot(const KaQuaternion& q) const { return v_.dot(q.v_) + w_ * q.w_; }

int KaQuaternion::operator==(const KaQuaternion& q) const {
  const float d = dot(q);
  // q and -q stand for the same rotation, so a dot product near -1 counts as equal too.
  return (d >= 1.0 - KA_QUATERNION_EPSILON || d <= -(1.0 - KA_QUATERNION_EPSILON)) ? 1 : 0;
}

// The quaternion must not be zero, as its length is a divisor.
void KaQuaternion::normalize() {
  const float n = w_ * w_ + v_.dot(v_);
  const float m = sqrtf(n);
  const float f = 1.0f / m;
  w_ *= f;
  v_ *= f;
}

// axis must have unit length for the result to have it. The angle is in radians and is halved: pi
// / 2 gives w_ = cos(pi / 4) = 0.7071.
void KaQuaternion::values(const KaVector3& axis, float angle) {
  const double h = angle * 0.5;
  w_ = static_cast<float>(cos(h));
  axis.multiply(static_cast<float>(sin(h)), v_);
}

void KaQuaternion::axisAngle(KaVector3& axis, float& angle) const {
  // Near w_ = 1 or -1 the vector part is too short to give a direction, so the angle is reported
  // as zero about z.
  if (w_ >= 1.0 - KA_QUATERNION_EPSILON || w_ <= -(1.0 - KA_QUATERNION_EPSILON)) {
    angle = 0.0f;
    axis.values(0.0f, 0.0f, 1.0f);
    return;
  }
  // The angle runs from 0 to 2 pi, not to pi: w_ = -0.5 gives 4 pi / 3.
  angle = 2.0f * acosf(w_);
  const float magnitude = v_.magnitude();
  assert(magnitude >= KA_QUATERNION_EPSILON);
  v_.multiply(1.0f / magnitude, axis);
}

KaMatrix3 KaQuaternion::matrix() const {
  KaMatrix3 m;
  matrix(m);
  return m;
}

void KaQuaternion::matrix(KaMatrix3& m) const {
  const float w = w_, x = v_[0], y = v_[1], z = v_[2];
  m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  m[0][1] = 2.0f * (x * y - w * z);
  m[0][2] = 2.0f * (x * z + w * y);
  m[1][0] = 2.0f * (x * y + w * z);
  m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  m[1][2] = 2.0f * (y * z - w * x);
  m[2][0] = 2.0f * (x * z - w * y);
  m[2][1] = 2.0f * (y * z + w * x);
  m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

KaVector3 KaQuaternion::column(int i) const {
  KaVector3 out;
  column(i, out);
  return out;
}

void KaQuaternion::column(int i, KaVector3& out) const {
  const float w = w_, x = v_[0], y = v_[1], z = v_[2];
  switch (i) {
    case 1:
      out.values(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x));
      break;
    case 2:
      out.values(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y));
      break;
    // Index 0 and any index other than 1 or 2 give the first column.
    default:
      out.values(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y));
      break;
  }
}

// Twice the vector part of *this times the conjugate of q, that is, the axis of the turn from q to
// *this times 2 sin(angle / 2). A turn of 0.2 rad gives length 0.1997, where
// KaMatrix3::angularError gives 0.1987.
void KaQuaternion::angularError(const KaQuaternion& q, KaVector3& e) const {
  const float w = w_, x = v_[0], y = v_[1], z = v_[2];
  const float w2 = q.w_, x2 = q.v_[0], y2 = q.v_[1], z2 = q.v_[2];
  e[0] = -2.0f * (w * x2 - x * w2 + y * z2 - z * y2);
  e[1] = -2.0f * (w * y2 - x * z2 - y * w2 + z * x2);
  e[2] = -2.0f * (w * z2 + x * y2 - y * x2 - z * w2);
}

// Forms the quaternion product of (0, omega) and *this, with no scale factor applied.
void KaQuaternion::velocity(const KaVector3& omega, KaQuaternion& out) const {
  // Everything of *this is read before out is written, so out may be *this.
  const float w = w_;
  KaVector3 t;
  omega.cross(v_, t);
  out.w_ = -omega.dot(v_);
  omega.multiply(w, out.v_);
  out.v_ += t;
}

void KaQuaternion::display(const char* name) const {
  if (name != nullptr) printf("%s =\n", name);
  printf("[%.6f, ", w_);
  // The vector prints through std::cout and flushes stdio first, so the scalar part stays in
  // front.
  v_.display(nullptr);
  printf("]");
}
