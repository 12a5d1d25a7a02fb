#ifndef KA_TRANSFORM_H
#define KA_TRANSFORM_H

#include "matrix/KaMatrix6.h"
#include "matrix/KaQuaternion.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"

// Rigid-body transform (a frame): rotation R held as a unit KaQuaternion and
// translation t. It maps a point p to R*p + t. The spatial operations use the
// 6x6 matrix X = [[R, 0], [t^ * R, R]] (t^ the cross-product matrix of t),
// which moves wrenches (force, moment), twists (angular, linear velocity) and
// spatial inertias between frames.
class KaTransform {
public:
  KaTransform() {}
  KaTransform(const KaTransform& t) : rot_(t.rot_), trans_(t.trans_) {}
  KaTransform& operator=(const KaTransform& t) {
    rot_ = t.rot_;
    trans_ = t.trans_;
    return *this;
  }
  KaTransform(const KaQuaternion& r, const KaVector3& p) : rot_(r), trans_(p) {}
  explicit KaTransform(const KaQuaternion& r) : rot_(r) {}
  explicit KaTransform(const KaVector3& p) : trans_(p) {}

  KaQuaternion& rotation() { return rot_; }
  const KaQuaternion& rotation() const { return rot_; }
  KaVector3& translation() { return trans_; }
  const KaVector3& translation() const { return trans_; }

  void identity() {
    rot_.identity();
    trans_.values(0.0f, 0.0f, 0.0f);
  }

  // (conj(R), -conj(R)*t); out must not be *this.
  KaTransform operator~() const;
  void inverse(KaTransform& out) const;

  // *this after f: (R (x) f.R, R*f.t + t). multiply's out must differ from
  // both operands; operator*= is safe with itself.
  KaTransform operator*(const KaTransform& f) const;
  void multiply(const KaTransform& f, KaTransform& out) const;
  KaTransform& operator*=(const KaTransform& f);

  // R*p + t; out must not be p.
  KaVector3 operator*(const KaVector3& p) const;
  void multiply(const KaVector3& p, KaVector3& out) const;

  // Pose error against f: (t - f.t, rotation error of R against f.R).
  void error(const KaTransform& f, KaVector6& e) const;

  // y = X*x = (R*a, t x (R*a) + R*b) for x = (a, b); y must not be x.
  KaVector6 Xform(const KaVector6& x) const;
  void Xform(const KaVector6& x, KaVector6& y) const;

  // y = X^T*x = (R^T*(a - t x b), R^T*b); y must not be x.
  KaVector6 XformT(const KaVector6& x) const;
  void XformT(const KaVector6& x, KaVector6& y) const;

  // out = X*m*X^T; out must not be m. With symmetric equal to 1 the caller
  // promises m is symmetric and the upper-right block is copied from the
  // lower-left one instead of being computed.
  KaMatrix6 similarityXform(const KaMatrix6& m, int symmetric) const;
  void similarityXform(const KaMatrix6& m, KaMatrix6& out, int symmetric) const;

  // Prints "name =\n" (when name is not null), then
  // "[rot=[w, (x, y, z)],\n trans=(x, y, z)]\n".
  void display(const char* name = nullptr) const;

private:
  KaQuaternion rot_;
  KaVector3 trans_;
};

#endif
