/*
 * Does six-component vector arithmetic as two three-component halves, vec3_[0] and vec3_[1]. The
 * methods with an out parameter do the work, and the operators that return a value fill a local
 * through them, so a change to the arithmetic belongs in the former. The compound assignments use
 * the halves' own operators instead and must be kept in step.
 */
#include "matrix/KaVector6.h"

#include <math.h>
#include <stdio.h>

#include "matrix/KaMatrix6.h"

KaVector6 KaVector6::operator-() const {
  KaVector6 out;
  negate(out);
  return out;
}

void KaVector6::negate(KaVector6& out) const {
  vec3_[0].negate(out.vec3_[0]);
  vec3_[1].negate(out.vec3_[1]);
}

KaVector6 KaVector6::operator+(const KaVector6& v) const {
  KaVector6 out;
  add(v, out);
  return out;
}

KaVector6 KaVector6::operator-(const KaVector6& v) const {
  KaVector6 out;
  subtract(v, out);
  return out;
}

void KaVector6::add(const KaVector6& v, KaVector6& out) const {
  vec3_[0].add(v.vec3_[0], out.vec3_[0]);
  vec3_[1].add(v.vec3_[1], out.vec3_[1]);
}

void KaVector6::subtract(const KaVector6& v, KaVector6& out) const {
  vec3_[0].subtract(v.vec3_[0], out.vec3_[0]);
  vec3_[1].subtract(v.vec3_[1], out.vec3_[1]);
}

KaVector6& KaVector6::operator+=(const KaVector6& v) {
  vec3_[0] += v.vec3_[0];
  vec3_[1] += v.vec3_[1];
  return *this;
}

KaVector6& KaVector6::operator-=(const KaVector6& v) {
  vec3_[0] -= v.vec3_[0];
  vec3_[1] -= v.vec3_[1];
  return *this;
}

KaVector6 KaVector6::operator*(float s) const {
  KaVector6 out;
  multiply(s, out);
  return out;
}

void KaVector6::multiply(float s, KaVector6& out) const {
  vec3_[0].multiply(s, out.vec3_[0]);
  vec3_[1].multiply(s, out.vec3_[1]);
}

KaVector6& KaVector6::operator*=(float s) {
  vec3_[0] *= s;
  vec3_[1] *= s;
  return *this;
}

KaVector6 KaVector6::operator*(const KaVector6& v) const {
  KaVector6 out;
  multiply(v, out);
  return out;
}

// The halves pair up first with first and second with second; no term crosses between them, unlike
// in multiplyTransposed.
void KaVector6::multiply(const KaVector6& v, KaVector6& out) const {
  vec3_[0].multiply(v.vec3_[0], out.vec3_[0]);
  vec3_[1].multiply(v.vec3_[1], out.vec3_[1]);
}

float KaVector6::dot(const KaVector6& v) const {
  const float first = vec3_[0].dot(v.vec3_[0]);
  return first + vec3_[1].dot(v.vec3_[1]);
}

// A dot product with itself sums the squares: (3, 0, 0, 4, 0, 0) gives 9 + 16 = 25, hence 5.
float KaVector6::magnitude() const { return sqrtf(dot(*this)); }

KaMatrix6 KaVector6::multiplyTransposed(const KaVector6& v) const {
  KaMatrix6 out;
  multiplyTransposed(v, out);
  return out;
}

// The result is stored as four blocks, row by row: half i of this vector with half j of v goes to
// out[2 * i + j], so vec3_[1] with v.vec3_[0] lands in out[2].
void KaVector6::multiplyTransposed(const KaVector6& v, KaMatrix6& out) const {
  vec3_[0].multiplyTransposed(v.vec3_[0], out[0]);
  vec3_[0].multiplyTransposed(v.vec3_[1], out[1]);
  vec3_[1].multiplyTransposed(v.vec3_[0], out[2]);
  vec3_[1].multiplyTransposed(v.vec3_[1], out[3]);
}

void KaVector6::display(const char* name) const {
  if (name != nullptr) printf("%s =\n", name);
  printf("(");
  vec3_[0].display(nullptr);
  vec3_[1].display(nullptr);
  printf(")\n");
}
