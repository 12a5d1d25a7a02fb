/*
 * Checks rigid transforms made of a rotation and a translation: mapping points, composing,
 * inverting, measuring pose error, and carrying six-element vectors and 6x6 matrices between
 * frames. The six-dimensional results are compared with an explicit matrix X, built from the
 * rotation and translation of the same frame and multiplied out in double. Six-element vectors
 * hold the linear half first and the angular half second, and the expected values depend on that
 * order.
 */
#include <math.h>

#include <gtest/gtest.h>

#include "MatrixTestSupport.h"
#include "matrix/KaMatrix3.h"
#include "matrix/KaMatrix6.h"
#include "matrix/KaQuaternion.h"
#include "matrix/KaTransform.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"

using katest::kPi;
using katest::near3;
using katest::near6;
using katest::nearM6;
using katest::printed;

namespace {

// X = [[R, 0], [t^ R, R]] assembled element by element from the rotation
// matrix and the translation, in double.
struct SpatialReference {
  double x[6][6];

  explicit SpatialReference(const KaTransform& f) {
    const KaMatrix3 r = f.rotation().matrix();
    const KaVector3 t = f.translation();
    // Multiplying this matrix by w gives the cross product t x w. For t = (0, 0, 1) its rows are
    // (0, -1, 0), (1, 0, 0) and (0, 0, 0).
    const double that[3][3] = {{0, -t[2], t[1]}, {t[2], 0, -t[0]}, {-t[1], t[0], 0}};
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) x[i][j] = 0;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        x[i][j] = r[i][j];
        x[i + 3][j + 3] = r[i][j];
        // Accumulates into the lower-left block, which is why x is cleared first; the upper-right
        // block keeps those zeros.
        for (int k = 0; k < 3; k++) x[i + 3][j] += that[i][k] * r[k][j];
      }
  }

  KaVector6 times(const KaVector6& v, bool transposed) const {
    KaVector6 out;
    for (int i = 0; i < 6; i++) {
      double s = 0;
      for (int k = 0; k < 6; k++) s += (transposed ? x[k][i] : x[i][k]) * v.elementAt(k);
      out.elementAt(i) = float(s);
    }
    return out;
  }

  // X m X^T.
  KaMatrix6 congruence(const KaMatrix6& m) const {
    double xm[6][6];
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) {
        xm[i][j] = 0;
        for (int k = 0; k < 6; k++) xm[i][j] += x[i][k] * m.elementAt(k, j);
      }
    KaMatrix6 out;
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) {
        double s = 0;
        // Element (k, j) of the transpose is x[j][k], so row j of X serves as the column and no
        // transposed copy is needed.
        for (int k = 0; k < 6; k++) s += xm[i][k] * x[j][k];
        out.elementAt(i, j) = float(s);
      }
    return out;
  }
};

KaTransform randomFrame(katest::Random& rnd) { return KaTransform(rnd.unitQuaternion(), rnd.vector3(-2, 2)); }

// Quarter turn about z, then one unit along x.
const KaTransform kQuarter(KaQuaternion(KaVector3(0, 0, 1), float(kPi / 2)), KaVector3(1, 0, 0));

}  // namespace

TEST(KaTransform, ConstructorsAndIdentity) {
  const KaTransform id;
  EXPECT_TRUE(id.rotation() == KaQuaternion());
  // operator== would also accept w = -1, the same rotation, so the sign of w is checked on its
  // own.
  EXPECT_EQ(1.0f, id.rotation().w());
  EXPECT_TRUE(near3(id.translation(), KaVector3(), 0));
  const KaTransform onlyRot(KaQuaternion(0, 1, 0, 0)), onlyTrans(KaVector3(1, 2, 3));
  EXPECT_TRUE(near3(onlyRot.translation(), KaVector3(), 0));
  EXPECT_TRUE(onlyTrans.rotation() == KaQuaternion());
  EXPECT_TRUE(near3(onlyTrans * KaVector3(1, 1, 1), KaVector3(2, 3, 4), 0));
  KaTransform f = kQuarter;
  f.identity();
  EXPECT_EQ(1.0f, f.rotation().w());
  EXPECT_TRUE(near3(f.translation(), KaVector3(), 0));
}

TEST(KaTransform, MapsPointsAndInverts) {
  // The rotation comes first: (1, 0, 0) turns into (0, 1, 0), and adding the translation gives (1,
  // 1, 0).
  EXPECT_TRUE(near3(kQuarter * KaVector3(1, 0, 0), KaVector3(1, 1, 0), 1e-6));
  const KaTransform inv = ~kQuarter;
  EXPECT_TRUE(near3(inv * KaVector3(1, 1, 0), KaVector3(1, 0, 0), 1e-6));
  KaTransform inv2;
  kQuarter.inverse(inv2);
  EXPECT_TRUE(near3(inv2.translation(), inv.translation(), 0));
  // The inverse translation is the old one turned back and negated: (1, 0, 0) turns back into (0,
  // -1, 0), which becomes (0, 1, 0).
  EXPECT_TRUE(near3(inv2.translation(), KaVector3(0, 1, 0), 1e-6));
  KaVector3 out;
  kQuarter.multiply(KaVector3(0, 2, 0), out);
  EXPECT_TRUE(near3(out, KaVector3(-1, 0, 0), 1e-6));
}

TEST(KaTransform, CompositionAppliesTheRightOperandFirst) {
  katest::Random rnd(51);
  for (int n = 0; n < 50; n++) {
    const KaTransform a = randomFrame(rnd), b = randomFrame(rnd);
    const KaVector3 p = rnd.vector3();
    KaTransform ab;
    a.multiply(b, ab);
    EXPECT_TRUE(near3(ab * p, a * (b * p), 1e-5)) << n;

    const KaTransform id;
    const KaTransform ia = id * a;
    EXPECT_TRUE(ia.rotation() == a.rotation());
    EXPECT_TRUE(near3(ia.translation(), a.translation(), 0));

    const KaTransform round = a * ~a;
    EXPECT_TRUE(round.rotation() == KaQuaternion()) << n;
    EXPECT_TRUE(near3(round.translation(), KaVector3(), 1e-6)) << n;

    KaTransform self = a;
    // The new translation depends on the old rotation and the old translation, so the compound
    // form must not overwrite either one before both have been used.
    self *= self;
    const KaTransform aa = a * a;
    EXPECT_TRUE(near3(self * p, aa * p, 0)) << n;
  }
}

TEST(KaTransform, PoseError) {
  katest::Random rnd(53);
  const KaTransform f = randomFrame(rnd);
  KaVector6 e(9, 9, 9, 9, 9, 9);
  f.error(f, e);
  EXPECT_TRUE(near6(e, KaVector6(), 0));
  const KaVector3 d(0.1f, -0.2f, 0.3f);
  // g lies ahead of f by d in position alone. The error is receiver minus argument, hence -d in
  // the linear half and zeros in the angular half.
  const KaTransform g(f.rotation(), f.translation() + d);
  f.error(g, e);
  EXPECT_TRUE(near6(e, KaVector6(-d, KaVector3()), 1e-7));
  // The angular half is the quaternion error.
  const KaTransform h(KaQuaternion(KaVector3(0, 0, 1), 0.2f), KaVector3());
  KaTransform().error(h, e);
  EXPECT_TRUE(near6(e, KaVector6(0, 0, 0, 0, 0, float(-2 * sin(0.1))), 1e-7));
}

TEST(KaTransform, SpatialTransformsOfPureTranslation) {
  const KaTransform up(KaVector3(0, 0, 1));
  // With R the identity, the linear half passes through and the angular half gains t x (1, 0, 0) =
  // (0, 1, 0), which shows up as element 4.
  EXPECT_TRUE(near6(up.Xform(KaVector6(1, 0, 0, 0, 0, 0)), KaVector6(1, 0, 0, 0, 1, 0), 0));
  // The transpose moves the coupling to the other half: the angular part (1, 0, 0) adds (1, 0, 0)
  // x t = (0, -1, 0) to the linear half.
  EXPECT_TRUE(near6(up.XformT(KaVector6(0, 0, 0, 1, 0, 0)), KaVector6(0, -1, 0, 1, 0, 0), 0));
}

TEST(KaTransform, SpatialTransformsMatchTheSixBySixMatrix) {
  katest::Random rnd(57);
  for (int n = 0; n < 100; n++) {
    const KaTransform f = randomFrame(rnd);
    const SpatialReference ref(f);
    const KaVector6 x = rnd.vector6();
    KaVector6 y;
    f.Xform(x, y);
    EXPECT_TRUE(near6(y, ref.times(x, false), 1e-5)) << n;
    EXPECT_TRUE(near6(f.Xform(x), y, 0)) << n;
    f.XformT(x, y);
    EXPECT_TRUE(near6(y, ref.times(x, true), 1e-5)) << n;
    EXPECT_TRUE(near6(f.XformT(x), y, 0)) << n;
  }
}

TEST(KaTransform, SimilarityTransformOfGeneralAndSymmetricMatrices) {
  katest::Random rnd(59);
  for (int n = 0; n < 100; n++) {
    const KaTransform f = randomFrame(rnd);
    const SpatialReference ref(f);

    const KaMatrix6 general = rnd.matrix6();
    KaMatrix6 out;
    f.similarityXform(general, out, 0);
    EXPECT_TRUE(nearM6(out, ref.congruence(general), 1e-4)) << n;

    // The symmetric path fills one off-diagonal block by copying, so its input has to be
    // symmetric; spd6 guarantees that exactly.
    const KaMatrix6 inertia = rnd.spd6();
    const KaMatrix6 want = ref.congruence(inertia);
    f.similarityXform(inertia, out, 1);
    EXPECT_TRUE(nearM6(out, want, 2e-4)) << n;
    // The same symmetric input also goes through the general path and must agree. This form
    // returns its result, so out still holds the symmetric result that the block check below
    // reads.
    EXPECT_TRUE(nearM6(f.similarityXform(inertia, 0), want, 2e-4)) << n;
    // The shortcut copies the lower-left block; it does not compute it.
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) ASSERT_EQ(out[2][j][i], out[1][i][j]);
  }
}

TEST(KaTransform, SimilarityTransformOfTheIdentity) {
  KaMatrix6 id;
  // Only the diagonal is written, so this counts on a new KaMatrix6 starting at zero.
  for (int i = 0; i < 6; i++) id.elementAt(i, i) = 1;
  const KaTransform f(KaQuaternion(KaVector3(0, 0, 1), 0.5f), KaVector3(1, -2, 0.5f));
  // With the identity as input the result is X X^T, which is symmetric, so both paths must agree.
  // Its last diagonal element is 1 + 1*1 + 2*2 = 6, from the x and y translation.
  const KaMatrix6 sym = f.similarityXform(id, 1), gen = f.similarityXform(id, 0);
  EXPECT_TRUE(nearM6(sym, gen, 1e-6));
  EXPECT_TRUE(nearM6(gen, gen.transpose(), 1e-6));
  EXPECT_TRUE(nearM6(gen, SpatialReference(f).congruence(id), 1e-5));
}

TEST(KaTransform, DisplayPrintsRotationAndTranslationLines) {
  KaTransform id;
  // Unlike the quaternion's display, this one ends with a line feed, with or without a name.
  EXPECT_EQ("T =\n[rot=[1.000000, (0, 0, 0)],\n trans=(0, 0, 0)]\n", printed([&] { id.display("T"); }));
  KaTransform f(KaQuaternion(0, 1, 0, 0), KaVector3(0.5f, -1, 2));
  EXPECT_EQ("[rot=[0.000000, (1, 0, 0)],\n trans=(0.5, -1, 2)]\n", printed([&] { f.display(nullptr); }));
}
