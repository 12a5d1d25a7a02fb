/*
 * Does arithmetic on three-component float vectors, and builds the 3x3 matrices that come from
 * them: the cross-product matrix and the outer product. Most results come in two forms, one
 * returned by value and one written to an out parameter, which spares a temporary.
 */
#include "matrix/KaVector3.h"

#include <math.h>
#include <stdio.h>

#include <iostream>

#include "matrix/KaMatrix3.h"

KaVector3 KaVector3::operator-() const { return KaVector3(-data_[0], -data_[1], -data_[2]); }

// Each component depends only on itself, so out may be *this; KaTransform::inverse negates its
// translation in place this way.
void KaVector3::negate(KaVector3& out) const {
  out.data_[0] = -data_[0];
  out.data_[1] = -data_[1];
  out.data_[2] = -data_[2];
}

KaVector3 KaVector3::operator+(const KaVector3& v) const {
  return KaVector3(data_[0] + v.data_[0], data_[1] + v.data_[1], data_[2] + v.data_[2]);
}

void KaVector3::add(const KaVector3& v, KaVector3& out) const {
  out.data_[0] = data_[0] + v.data_[0];
  out.data_[1] = data_[1] + v.data_[1];
  out.data_[2] = data_[2] + v.data_[2];
}

KaVector3& KaVector3::operator+=(const KaVector3& v) {
  data_[0] += v.data_[0];
  data_[1] += v.data_[1];
  data_[2] += v.data_[2];
  return *this;
}

KaVector3 KaVector3::operator-(const KaVector3& v) const {
  return KaVector3(data_[0] - v.data_[0], data_[1] - v.data_[1], data_[2] - v.data_[2]);
}

void KaVector3::subtract(const KaVector3& v, KaVector3& out) const {
  out.data_[0] = data_[0] - v.data_[0];
  out.data_[1] = data_[1] - v.data_[1];
  out.data_[2] = data_[2] - v.data_[2];
}

KaVector3& KaVector3::operator-=(const KaVector3& v) {
  data_[0] -= v.data_[0];
  data_[1] -= v.data_[1];
  data_[2] -= v.data_[2];
  return *this;
}

KaVector3 KaVector3::operator*(float s) const { return KaVector3(data_[0] * s, data_[1] * s, data_[2] * s); }

void KaVector3::multiply(float s, KaVector3& out) const {
  out.data_[0] = data_[0] * s;
  out.data_[1] = data_[1] * s;
  out.data_[2] = data_[2] * s;
}

KaVector3& KaVector3::operator*=(float s) {
  data_[0] *= s;
  data_[1] *= s;
  data_[2] *= s;
  return *this;
}

// Multiplies component by component; for the scalar product use dot().
KaVector3 KaVector3::operator*(const KaVector3& v) const {
  return KaVector3(data_[0] * v.data_[0], data_[1] * v.data_[1], data_[2] * v.data_[2]);
}

void KaVector3::multiply(const KaVector3& v, KaVector3& out) const {
  out.data_[0] = data_[0] * v.data_[0];
  out.data_[1] = data_[1] * v.data_[1];
  out.data_[2] = data_[2] * v.data_[2];
}

float KaVector3::dot(const KaVector3& v) const {
  return data_[0] * v.data_[0] + data_[1] * v.data_[1] + data_[2] * v.data_[2];
}

KaVector3 KaVector3::cross(const KaVector3& v) const {
  KaVector3 out;
  cross(v, out);
  return out;
}

// out must be neither operand, since each component needs the other two of both. The order sets
// the sign: (1, 0, 0) x (0, 1, 0) is (0, 0, 1), and swapping them gives (0, 0, -1).
void KaVector3::cross(const KaVector3& v, KaVector3& out) const {
  out.data_[0] = data_[1] * v.data_[2] - data_[2] * v.data_[1];
  out.data_[1] = data_[2] * v.data_[0] - data_[0] * v.data_[2];
  out.data_[2] = data_[0] * v.data_[1] - data_[1] * v.data_[0];
}

KaMatrix3 KaVector3::cross() const {
  KaMatrix3 out;
  cross(out);
  return out;
}

// Fills the skew-symmetric matrix whose product with v equals this vector x v.
// KaTransform::similarityXform uses it to write the translation's effect as a matrix product.
void KaVector3::cross(KaMatrix3& out) const {
  out[0][0] = 0.0f;
  out[0][1] = -data_[2];
  out[0][2] = data_[1];
  out[1][0] = data_[2];
  out[1][1] = 0.0f;
  out[1][2] = -data_[0];
  out[2][0] = -data_[1];
  out[2][1] = data_[0];
  out[2][2] = 0.0f;
}

KaMatrix3 KaVector3::multiplyTransposed(const KaVector3& v) const {
  KaMatrix3 out;
  multiplyTransposed(v, out);
  return out;
}

// Forms the outer product, column times row: (1, 2, 3) with (4, 5, 6) has first row 4 5 6 and
// second row 8 10 12.
void KaVector3::multiplyTransposed(const KaVector3& v, KaMatrix3& out) const {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[i][j] = data_[i] * v.data_[j];
}

float KaVector3::magnitude() const {
  return sqrtf(data_[0] * data_[0] + data_[1] * data_[1] + data_[2] * data_[2]);
}

// The vector must not be zero, because its magnitude is a divisor.
void KaVector3::normalize() {
  const float f = 1.0f / magnitude();
  data_[0] *= f;
  data_[1] *= f;
  data_[2] *= f;
}

void KaVector3::display(const char* name) const {
  // Callers mix this stream output with printf; flush each side so the text
  // reaches standard output in the order it was made, whatever the stream's
  // synchronisation with stdio.
  fflush(stdout);
  // std::cout is shared with the whole program, so its format is saved here and put back at the
  // end.
  std::ios_base::fmtflags flags = std::cout.flags();
  std::streamsize precision = std::cout.precision();
  // With neither fixed nor scientific set, the precision below counts significant digits, not
  // decimals: 0.1234567 prints as 0.123457, unlike the %.6f of the matrices.
  std::cout.flags(std::ios_base::dec | std::ios_base::skipws);
  std::cout.precision(6);
  // Clears a width left pending by a caller, which would otherwise pad the first item printed.
  std::cout.width(0);
  if (name != nullptr) std::cout << name << "\n";
  std::cout << "(" << static_cast<double>(data_[0]) << ", " << static_cast<double>(data_[1]) << ", "
            << static_cast<double>(data_[2]) << ")";
  // Pushes the text out before the caller's next printf, and adds no newline after the closing
  // bracket.
  std::cout.flush();
  std::cout.flags(flags);
  std::cout.precision(precision);
}
