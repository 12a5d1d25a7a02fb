/*
 * Composes, inverts and applies rigid transforms made of a rotation quaternion followed by a
 * translation. The same transform also carries six-vectors and 6x6 matrices, whose first half or
 * block is rotated only, while the second also gains a cross product with the translation. The
 * formulas rely on rot_ having unit length.
 */
#include "matrix/KaTransform.h"

#include <stdio.h>

KaTransform KaTransform::operator~() const {
  KaTransform out;
  inverse(out);
  return out;
}

// Undoing R * p + t needs the inverse rotation and -(R^-1 * t), so out.rot_ must be ready before
// the translation is computed. With a quarter turn about z and t = (1, 0, 0), the new translation
// is (0, 1, 0). out must not be *this.
void KaTransform::inverse(KaTransform& out) const {
  rot_.inverse(out.rot_);
  out.rot_.multiply(trans_, out.trans_);
  out.trans_.negate(out.trans_);
}

KaTransform KaTransform::operator*(const KaTransform& f) const {
  KaTransform out;
  multiply(f, out);
  return out;
}

// f is applied first, then *this. out must be neither operand.
void KaTransform::multiply(const KaTransform& f, KaTransform& out) const {
  rot_.multiply(f.rot_, out.rot_);
  rot_.multiply(f.trans_, out.trans_);
  out.trans_ += trans_;
}

KaTransform& KaTransform::operator*=(const KaTransform& f) {
  KaTransform product;
  multiply(f, product);
  *this = product;
  return *this;
}

KaVector3 KaTransform::operator*(const KaVector3& p) const {
  KaVector3 out;
  multiply(p, out);
  return out;
}

void KaTransform::multiply(const KaVector3& p, KaVector3& out) const {
  rot_.multiply(p, out);
  out += trans_;
}

void KaTransform::error(const KaTransform& f, KaVector6& e) const {
  trans_.subtract(f.trans_, e[0]);
  rot_.angularError(f.rot_, e[1]);
}

KaVector6 KaTransform::Xform(const KaVector6& x) const {
  KaVector6 y;
  Xform(x, y);
  return y;
}

// Maps x as a force and moment: the force is rotated, and the moment gains trans_ x force. Without
// rotation, trans_ (1, 0, 0) and force (0, 1, 0) add moment (0, 0, 1). y[0] must be ready before
// the cross product.
void KaTransform::Xform(const KaVector6& x, KaVector6& y) const {
  rot_.multiply(x[0], y[0]);
  trans_.cross(y[0], y[1]);
  KaVector3 rb;
  rot_.multiply(x[1], rb);
  y[1] += rb;
}

KaVector6 KaTransform::XformT(const KaVector6& x) const {
  KaVector6 y;
  XformT(x, y);
  return y;
}

// Applies the transpose of the 6x6 matrix behind Xform, not its inverse.
void KaTransform::XformT(const KaVector6& x, KaVector6& y) const {
  KaVector3 d;
  trans_.cross(x[1], d);
  d = x[0] - d;
  const KaQuaternion conj = ~rot_;
  conj.multiply(d, y[0]);
  conj.multiply(x[1], y[1]);
}

KaMatrix6 KaTransform::similarityXform(const KaMatrix6& m, int symmetric) const {
  KaMatrix6 out;
  similarityXform(m, out, symmetric);
  return out;
}

// Computes X * m * X^T by 3x3 blocks, X = [[R, 0], [P, R]], where P is the cross-product matrix of
// trans_. Later blocks reuse earlier ones, so the order is fixed.
void KaTransform::similarityXform(const KaMatrix6& m, KaMatrix6& out, int symmetric) const {
  KaMatrix3 R, Rt, P, t1, t2, rm21rt;
  rot_.matrix(R);
  R.transpose(Rt);
  trans_.cross(P);

  // out.m11 = R * m11 * Rt
  R.multiply(m[0], t1);
  t1.multiply(Rt, out[0]);

  // out.m21 = P * out.m11 + R * m21 * Rt
  R.multiply(m[2], t1);
  t1.multiply(Rt, rm21rt);
  P.multiply(out[0], t1);
  t1.add(rm21rt, out[2]);

  // With symmetric equal to 1, m[1] is never read.
  if (symmetric == 1) {
    out[2].transpose(out[1]);
  } else {
    // out.m12 = R * m12 * Rt - out.m11 * P
    R.multiply(m[1], t1);
    t1.multiply(Rt, t2);
    out[0].multiply(P, t1);
    t2.subtract(t1, out[1]);
  }

  // out.m22 = P * out.m12 - (R * m21 * Rt) * P + R * m22 * Rt
  P.multiply(out[1], t1);
  rm21rt.multiply(P, t2);
  t1 -= t2;
  R.multiply(m[3], t2);
  KaMatrix3 t3;
  t2.multiply(Rt, t3);
  t1.add(t3, out[3]);
}

void KaTransform::display(const char* name) const {
  if (name != nullptr) printf("%s =\n", name);
  printf("[rot=");
  rot_.display(nullptr);
  printf(",\n trans=");
  trans_.display(nullptr);
  printf("]\n");
}
