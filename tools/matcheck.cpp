// matcheck: prints products, inverses and solutions of each matrix-library
// type so a person can check the library by eye on a new machine. Each
// inverse and solution is followed by a "residual" line: the largest
// deviation from the identity or from the right-hand side, which should be
// of the order of single-precision rounding (1e-6 to 1e-5). Always exits 0.

#include <math.h>
#include <stdio.h>

#include "matrix/KaMatrix3.h"
#include "matrix/KaMatrix6.h"
#include "matrix/KaQuaternion.h"
#include "matrix/KaTransform.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"

namespace {

const float kPi = 3.14159265f;

void heading(const char* title) { printf("\n==== %s ====\n", title); }

void residual(const char* what, double value) { printf("residual %s = %.3g\n", what, value); }

// The larger of the two, NaN when either is NaN (a NaN residual must show).
double worse(double a, double b) { return (a != a || b != b) ? NAN : fmax(a, b); }

// Takes the largest absolute difference over all nine elements. Going through worse() makes a NaN
// stick until the end, where fmax alone would drop it.
double identityDeviation(const KaMatrix3& m) {
  double worst = 0.0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) worst = worse(worst, fabs(m[i][j] - (i == j ? 1.0 : 0.0)));
  return worst;
}

double identityDeviation(const KaMatrix6& m) {
  double worst = 0.0;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) worst = worse(worst, fabs(m.elementAt(i, j) - (i == j ? 1.0 : 0.0)));
  return worst;
}

double deviation(const KaVector3& a, const KaVector3& b) {
  return worse(fabs(a[0] - b[0]), worse(fabs(a[1] - b[1]), fabs(a[2] - b[2])));
}

// Indexing a KaVector6 gives its two three-component halves, so both calls go to the KaVector3
// overload.
double deviation(const KaVector6& a, const KaVector6& b) {
  return worse(deviation(a[0], b[0]), deviation(a[1], b[1]));
}

void vector3() {
  heading("KaVector3");
  // By hand: a + b is (5, 7, 9), a . b is 4 + 10 + 18 = 32 and a x b is (-3, 6, -3).
  KaVector3 a(1, 2, 3), b(4, 5, 6);
  a.display("a");
  printf("\n");
  b.display("b");
  printf("\n");
  (a + b).display("a + b");
  printf("\n");
  (a * b).display("a * b (component-wise)");
  printf("\na . b = %g\n", a.dot(b));
  a.cross(b).display("a x b");
  printf("\n");
  a.cross().display("cross matrix of a");
  a.multiplyTransposed(b).display("a * b^T");
  // The length is 5, so normalizing in place gives (0.6, 0, 0.8).
  KaVector3 n(3, 0, 4);
  n.normalize();
  n.display("(3, 0, 4) normalized");
  printf("\n");
}

void matrix3() {
  heading("KaMatrix3");
  // A is symmetric with leading minors 4, 16 and 44, hence positive definite as the SPD routines
  // require. B is not symmetric and has determinant 1, so its exact inverse holds whole numbers
  // only.
  KaMatrix3 a(4, 2, 0, 2, 5, 1, 0, 1, 3), b(1, 2, 3, 0, 1, 4, 5, 6, 0);
  a.display("A");
  b.display("B");
  (a * b).display("A * B");
  (a * KaVector3(1, 1, 1)).display("A * (1, 1, 1)");
  printf("\n");

  KaMatrix3 inv = ~b;
  inv.display("inverse of B");
  residual("B * inverse(B) - I", identityDeviation(b * inv));
  a.inverseSPD(inv);
  inv.display("SPD inverse of A");
  residual("A * inverseSPD(A) - I", identityDeviation(a * inv));

  KaMatrix3 ll;
  a.LUdecompSPD(ll);
  ll.display("Cholesky factor of A (both triangles)");

  // The exact solution is (18, 8, 56) / 44. Both solvers get the same right-hand side, so their
  // printed results can be compared directly.
  const KaVector3 rhs(2, 3, 4);
  KaVector3 x;
  a.solve(rhs, x);
  x.display("solve A x = (2, 3, 4), expect (0.409091, 0.181818, 1.27273)");
  printf("\n");
  residual("A x - b (solve)", deviation(a * x, rhs));
  a.solveSPD(rhs, x);
  x.display("solveSPD A x = (2, 3, 4)");
  printf("\n");
  residual("A x - b (solveSPD)", deviation(a * x, rhs));

  // Swapping two rows twice restores them, so P is its own inverse. Its top left element is 0, so
  // plain elimination without a row exchange would divide by zero.
  const KaMatrix3 p(0, 1, 0, 1, 0, 0, 0, 0, 1);
  (~p).display("inverse of the row swap P (zero first pivot), expect P");
  residual("P * inverse(P) - I", identityDeviation(p * ~p));

  KaVector3 e;
  // The expected 0.479426 is sin(0.5): the error grows with the sine of the angle, not with the
  // angle itself.
  const KaQuaternion rz(KaVector3(0, 0, 1), 0.5f);
  rz.matrix().angularError(KaMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 1), e);
  e.display("angular error of a 0.5 rad z rotation against I, expect (0, 0, 0.479426)");
  printf("\n");
}

// Builds the Hilbert matrix 1 / (i + j + 1) and adds the identity. The Hilbert matrix is positive
// definite but nearly singular for single precision; adding 1 to the diagonal lifts each
// eigenvalue above 1, so the residuals stay meaningful. The first element is 1 + 1 = 2, the last
// 1/11 + 1 = 1.0909.
KaMatrix6 inertia() {
  KaMatrix6 m;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) m.elementAt(i, j) = 1.0f / float(i + j + 1);
  for (int i = 0; i < 6; i++) m.elementAt(i, i) += 1.0f;
  return m;
}

void sixDimensional() {
  heading("KaVector6 and KaMatrix6");
  const KaVector6 v(1, 2, 3, 4, 5, 6);
  KaVector6 copy = v;
  copy.display("v");
  // The squares of 1 .. 6 add up to 91, so the magnitude is about 9.539.
  printf("v . v = %g, |v| = %g\n", v.dot(v), v.magnitude());

  KaMatrix6 m = inertia();
  m.display("M (symmetric positive definite)");
  KaMatrix6 inv;
  m.inverseSPD(inv);
  inv.display("SPD inverse of M");
  residual("M * inverseSPD(M) - I", identityDeviation(m * inv));
  // Inverts the same M by the general routine, overwriting inv, so both residuals refer to one
  // input.
  m.inverse(inv);
  residual("M * inverse(M) - I", identityDeviation(m * inv));

  KaVector6 x;
  m.solveSPD(v, x);
  x.display("solveSPD M x = v");
  residual("M x - v", deviation(m * x, v));

  KaMatrix6 g;
  // The zero diagonal does more than force a row exchange. By the addition theorem sin(1 + 7i +
  // 3j) splits into two products of a row term and a column term, so the full table would have
  // rank 2 and no inverse.
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) g.elementAt(i, j) = i == j ? 0.0f : float(sin(1.0 + 7 * i + 3 * j));
  g.display("G (general, zero diagonal)");
  g.inverse(inv);
  inv.display("inverse of G");
  residual("G * inverse(G) - I", identityDeviation(g * inv));
  (g * v).display("G * v");
}

void quaternion() {
  heading("KaQuaternion");
  // kPi is a float, so components that should be 0 can print as tiny non-zero numbers.
  KaQuaternion q(KaVector3(0, 0, 1), kPi / 2);
  q.display("q (pi/2 about z)");
  printf("\n");
  q.matrix().display("matrix of q");
  (q * KaVector3(1, 0, 0)).display("q * (1, 0, 0), expect (0, 1, 0)");
  printf("\n");
  KaVector3 axis;
  float angle;
  q.axisAngle(axis, angle);
  axis.display("axis of q");
  printf("\nangle of q = %f (pi/2 = %f)\n", angle, kPi / 2);
  KaQuaternion r(KaVector3(1, 0, 0), kPi / 3);
  (q * r).display("q * r (r = pi/3 about x)");
  printf("\n");
  // The inverse of a rotation matrix is its transpose, so one matrix times the other's transpose
  // is the identity exactly when they agree. This lets identityDeviation compare two rotations.
  residual("matrix(q * r) - matrix(q) * matrix(r)",
           identityDeviation((q * r).matrix() * (q.matrix() * r.matrix()).transpose()));
  // Both quaternions describe the same rotation with opposite signs; the line shows whether
  // operator== treats them as equal.
  printf("q == -q: %d\n", q == -q);
  KaQuaternion dq;
  q.velocity(KaVector3(0, 0, 1), dq);
  dq.display("velocity of q for w = (0, 0, 1)");
  printf("\n");
}

void transform() {
  heading("KaTransform");
  // The rotation applies before the translation: (1, 0, 0) turns into (0, 1, 0) and is then moved
  // to (1, 1, 0).
  KaTransform t(KaQuaternion(KaVector3(0, 0, 1), kPi / 2), KaVector3(1, 0, 0));
  t.display("T (pi/2 about z, then (1, 0, 0))");
  (t * KaVector3(1, 0, 0)).display("T * (1, 0, 0), expect (1, 1, 0)");
  printf("\n");
  KaTransform inv = ~t;
  inv.display("inverse of T");
  KaTransform round = t * inv;
  round.display("T * inverse(T)");
  residual("T * inverse(T) translation", deviation(round.translation(), KaVector3()));

  // A single component is 1, so the printed result shows where that component alone ends up.
  const KaVector6 w(1, 0, 0, 0, 0, 0);
  KaVector6 y = t.Xform(w);
  y.display("Xform (1, 0, 0, 0, 0, 0)");
  y = t.XformT(KaVector6(0, 0, 0, 1, 0, 0));
  y.display("XformT (0, 0, 0, 1, 0, 0)");
  KaMatrix6 id;
  // Only the diagonal is written, so this needs a default-constructed KaMatrix6 to start out as
  // zero.
  for (int i = 0; i < 6; i++) id.elementAt(i, i) = 1;
  KaMatrix6 s = t.similarityXform(id, 1);
  s.display("similarityXform of I, symmetric");
  KaMatrix6 g = t.similarityXform(id, 0);
  // Equal results make s - g zero; adding id turns that into the identity, which identityDeviation
  // can measure.
  residual("symmetric against general similarityXform", identityDeviation(s - g + id));
}

}  // namespace

int main() {
  printf("matcheck: matrix library self-check\n");
  vector3();
  matrix3();
  sixDimensional();
  quaternion();
  transform();
  printf("\nmatcheck: done\n");
  return 0;
}
