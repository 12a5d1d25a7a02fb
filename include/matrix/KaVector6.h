#ifndef KA_VECTOR6_H
#define KA_VECTOR6_H

#include <assert.h>

#include "matrix/KaVector3.h"

class KaMatrix6;

// Six-dimensional single-precision vector held as two KaVector3 halves:
// vec3_[0] holds elements 0..2, vec3_[1] elements 3..5. Joint vectors of the
// six-joint arm and spatial vectors (linear part, angular part) use it. Every
// operation applies the KaVector3 operation of the same name to both halves,
// so the same aliasing rules hold.
class KaVector6 {
public:
  KaVector6() {}
  KaVector6(const KaVector3& v1, const KaVector3& v2) {
    vec3_[0] = v1;
    vec3_[1] = v2;
  }
  KaVector6(float x0, float x1, float x2, float x3, float x4, float x5) {
    vec3_[0].values(x0, x1, x2);
    vec3_[1].values(x3, x4, x5);
  }
  KaVector6(const KaVector6& v) {
    vec3_[0] = v.vec3_[0];
    vec3_[1] = v.vec3_[1];
  }
  KaVector6& operator=(const KaVector6& v) {
    vec3_[0] = v.vec3_[0];
    vec3_[1] = v.vec3_[1];
    return *this;
  }

  void zero() {
    vec3_[0].values(0.0f, 0.0f, 0.0f);
    vec3_[1].values(0.0f, 0.0f, 0.0f);
  }

  // Half i (0: elements 0..2, 1: elements 3..5).
  KaVector3& operator[](int i) {
    assert(i>=0 && i<2);
    return vec3_[i];
  }
  const KaVector3& operator[](int i) const {
    assert(i>=0 && i<2);
    return vec3_[i];
  }

  // Element i, 0..5.
  float& elementAt(int i) {
    assert(i>=0 && i<6);
    return i <= 2 ? vec3_[0][i] : vec3_[1][i - 3];
  }
  const float& elementAt(int i) const {
    assert(i>=0 && i<6);
    return i <= 2 ? vec3_[0][i] : vec3_[1][i - 3];
  }
  // Element i, 0..5, with the same index check as elementAt.
  float& elem(int i) { return elementAt(i); }
  const float& elem(int i) const { return elementAt(i); }

  KaVector6 operator-() const;
  void negate(KaVector6& out) const;
  KaVector6 operator+(const KaVector6& v) const;
  KaVector6 operator-(const KaVector6& v) const;
  void add(const KaVector6& v, KaVector6& out) const;
  void subtract(const KaVector6& v, KaVector6& out) const;
  KaVector6& operator+=(const KaVector6& v);
  KaVector6& operator-=(const KaVector6& v);
  KaVector6 operator*(float s) const;
  void multiply(float s, KaVector6& out) const;
  KaVector6& operator*=(float s);

  // Element-wise product; the dot product is dot().
  KaVector6 operator*(const KaVector6& v) const;
  void multiply(const KaVector6& v, KaVector6& out) const;

  // Dot product of the first halves (rounded to float) plus that of the second.
  float dot(const KaVector6& v) const;
  float magnitude() const;

  // Outer product *this * v^T, block by block.
  KaMatrix6 multiplyTransposed(const KaVector6& v) const;
  void multiplyTransposed(const KaVector6& v, KaMatrix6& out) const;

  // Prints "name =\n" (when name is not null), then "((x0, x1, x2)(x3, x4, x5))\n".
  void display(const char* name = nullptr) const;

private:
  KaVector3 vec3_[2];
};

// multiplyTransposed returns a KaMatrix6.
#include "matrix/KaMatrix6.h"

#endif
