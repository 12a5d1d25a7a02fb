// How far the closed-form model eom560 (what the example controls with) is
// from the measured arm it drives, over the whole workspace: inertia and
// gravity at 20000 poses spread over the joint ranges, and the friction the
// model leaves out. It prints the table the README gives and holds the
// figures there.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include "matrix/KaMatrix6.h"
#include "matrix/KaVector6.h"
#include "robot/eom560.h"
#include "sim/KaSimArmDynamics.h"
#include "sim/KaSimPuma560.h"

namespace {

TEST(ModelVersusPlant, TheMeasuredArmDiffersFromTheClosedFormModelByTheFiguresTheReadmeGives) {
  KaSimPuma560 arm(KaSimPuma560::measuredParamFile());
  ASSERT_EQ(arm.flag(), 1);
  ASSERT_TRUE(arm.coupledRotors());
  KaSimArmDynamics plant = arm.dynamics();
  // Per joint: gravity difference (model - plant), largest either way; the
  // diagonal inertia ratio model/plant, least and largest; the largest
  // difference of any element of the inertia.
  double gLow[6], gHigh[6], rLow[6], rHigh[6], worstElement = 0.0, worstOff = 0.0;
  int worstI = 0, worstJ = 0, offI = 0, offJ = 0;
  for (int i = 0; i < 6; i++) {
    gLow[i] = rLow[i] = 1e300;
    gHigh[i] = rHigh[i] = -1e300;
  }
  unsigned long long state = 2718281828459045ull;
  const int poses = 20000;
  for (int n = 0; n < poses; n++) {
    double q[6];
    for (int i = 0; i < 6; i++) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const double u = (double)(state >> 11) * 0x1.0p-53;
      q[i] = arm.lower(i) + u * (arm.upper(i) - arm.lower(i));
    }
    KaVector6 qv((float)q[0], (float)q[1], (float)q[2], (float)q[3], (float)q[4], (float)q[5]), gm;
    KaMatrix6 Mm;
    eomInit(qv);
    eomGetGravity(gm);
    eomGetJSIM(Mm);
    double gp[6], Mp[36];
    plant.setPosition(q);
    plant.gravity(gp);
    plant.inertia(Mp);
    for (int i = 0; i < 6; i++) {
      const double dg = gm.elementAt(i) - gp[i];
      gLow[i] = fmin(gLow[i], dg);
      gHigh[i] = fmax(gHigh[i], dg);
      const double r = Mm.elementAt(i, i) / Mp[i * 6 + i];
      rLow[i] = fmin(rLow[i], r);
      rHigh[i] = fmax(rHigh[i], r);
      for (int j = 0; j < 6; j++) {
        const double d = fabs(Mm.elementAt(i, j) - Mp[i * 6 + j]);
        if (d > worstElement) {
          worstElement = d;
          worstI = i;
          worstJ = j;
        }
        if (i < j && d > worstOff) {
          worstOff = d;
          offI = i;
          offJ = j;
        }
      }
    }
  }
  printf(
      "joint | gravity model - plant, N m | inertia M(j,j) model / plant | Coulomb +/- N m | breakaway +/- N "
      "m\n");
  for (int i = 0; i < 6; i++)
    printf("%d | %+.2f .. %+.2f | %.3f .. %.3f | %.3g / %.3g | %.3g / %.3g\n", i + 1, gLow[i], gHigh[i],
           rLow[i], rHigh[i], plant.coulomb(i, 1), plant.coulomb(i, -1), plant.breakaway(i, 1),
           plant.breakaway(i, -1));
  printf(
      "largest difference of an inertia element: %.4f kg m^2 at M(%d,%d); off the diagonal %.4f at "
      "M(%d,%d)\n",
      worstElement, worstI + 1, worstJ + 1, worstOff, offI + 1, offJ + 1);
  printf("viscous (plant only), N m s/rad:");
  for (int i = 0; i < 6; i++) printf(" %.3g", plant.viscous(i));
  printf("\n");

  // What the README states.
  EXPECT_NEAR(fmax(fabs(gLow[1]), fabs(gHigh[1])), 10.4, 0.2);  // shoulder
  EXPECT_NEAR(fmax(fabs(gLow[2]), fabs(gHigh[2])), 5.2, 0.2);   // elbow
  for (int i : {0, 3, 4, 5}) EXPECT_LT(fmax(fabs(gLow[i]), fabs(gHigh[i])), 0.6) << "gravity " << i + 1;
  // The model's waist inertia is below the plant's everywhere, by 3 to 9 %.
  EXPECT_GT(rLow[0], 0.90);
  EXPECT_LT(rHigh[0], 0.98);
  EXPECT_LT(worstElement, 0.4);
  EXPECT_LT(worstOff, 0.1);
}

}  // namespace
