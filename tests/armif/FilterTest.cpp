// The differentiating low-pass filter and the vector it works on.
#include <gtest/gtest.h>

#include <math.h>

#include "ArmRig.h"
#include "matrix/KaVector.h"
#include "utility/Filter.h"

namespace {

TEST(KaVectorTest, StartsAtZeroAndCopiesElementwise) {
  KaVector v(6);
  ASSERT_EQ(6, v.size());
  for (int i = 0; i < 6; i++) EXPECT_EQ(0.0f, v[i]);
  v[5] = 2.5f;
  KaVector w(v);
  KaVector u(6);
  u = v;
  v[5] = 1.0f;
  EXPECT_EQ(2.5f, w[5]);
  EXPECT_EQ(2.5f, u[5]);
  EXPECT_DEATH(v[6] = 0.0f, literal("i >= 0 && i < size_"));
}

class FilterTest : public ::testing::Test {
protected:
  // Feeds x(k) for k = 1..ticks to a two-channel filter; returns channel 0
  // of the last output.
  template <class F>
  float run(Filter& f, int ticks, F x) {
    KaVector in(2), out(2);
    for (int k = 1; k <= ticks; k++) {
      in[0] = x(k);
      in[1] = -in[0];
      EXPECT_EQ(1, f.filt(in, out));
      EXPECT_EQ(-out[0], out[1]);
    }
    return out[0];
  }
};

TEST_F(FilterTest, ARampGivesItsSlopeInUnitsPerSecond) {
  Filter f;
  ASSERT_EQ(1, f.init_dLowPass(KaVector(2), 1000.0f, 16.0f));
  EXPECT_NEAR(0.75f, run(f, 500, [](int k) { return 0.75f * k / 1000; }), 1e-4);
}

TEST_F(FilterTest, AStepGivesADecayingPulseOfUnitArea) {
  const float rate = 1000.0f, cutoff = 16.0f;
  Filter f;
  ASSERT_EQ(1, f.init_dLowPass(KaVector(2), rate, cutoff));
  KaVector in(2), out(2);
  in[0] = 0.01f;
  double area = 0.0, previous = INFINITY, first = 0.0;
  for (int k = 0; k < 300; k++) {
    ASSERT_EQ(1, f.filt(in, out));
    if (k == 0) first = out[0];
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LT(out[0], previous);
    previous = out[0];
    area += out[0] / rate;
  }
  // The first response of a derivative through a low-pass at 16 Hz: close
  // to 2 pi 16 rad/s times the step (a little less, the step is spread over
  // the first tick).
  const double w = 2 * M_PI * cutoff;
  EXPECT_NEAR(0.01 * w, first, 0.01 * w * 0.06);
  // Integrating the derivative gives back the step.
  EXPECT_NEAR(0.01, area, 1e-4);
}

TEST_F(FilterTest, MotionAboveTheCornerIsAttenuated) {
  Filter f;
  ASSERT_EQ(1, f.init_dLowPass(KaVector(2), 1000.0f, 16.0f));
  // Peak derivative of sin(2 pi F t) is 2 pi F; the filter passes a 2 Hz
  // motion almost whole and cuts a 160 Hz one to about a tenth.
  auto peak = [&](double hz) {
    Filter g;
    g.init_dLowPass(KaVector(2), 1000.0f, 16.0f);
    KaVector in(2), out(2);
    double m = 0;
    for (int k = 1; k <= 3000; k++) {
      in[0] = (float)sin(2 * M_PI * hz * k / 1000.0);
      g.filt(in, out);
      if (k > 2000) m = fmax(m, fabs(out[0]));
    }
    return m / (2 * M_PI * hz);
  };
  EXPECT_NEAR(1.0, peak(2.0), 0.02);
  EXPECT_NEAR(0.1, peak(160.0), 0.03);
}

TEST_F(FilterTest, StartsFromItsInitialValuesAndRefusesBadSettings) {
  KaVector initial(2);
  initial[0] = 1.0f;
  initial[1] = -1.0f;
  Filter f;
  ASSERT_EQ(1, f.init_dLowPass(initial, 100.0f, 16.0f));
  EXPECT_EQ(0.0f, run(f, 1, [](int) { return 1.0f; }));

  Filter bad;
  KaVector in(2), out(2);
  out[0] = 9.0f;
  EXPECT_EQ(0, bad.filt(in, out));
  EXPECT_EQ(0, bad.init_dLowPass(initial, 0.0f, 16.0f));
  EXPECT_EQ(0, bad.init_dLowPass(initial, 1000.0f, -1.0f));
  EXPECT_EQ(0, bad.init_dLowPass(KaVector(0), 1000.0f, 16.0f));
  EXPECT_EQ(0, bad.filt(in, out));
  EXPECT_EQ(9.0f, out[0]);
}

}  // namespace
