#ifndef KA_QUINTIC_H
#define KA_QUINTIC_H

// The quintic time scaling of a move of duration T that starts and ends at
// rest with zero acceleration: s(t) = 10 u^3 - 15 u^4 + 6 u^5, u = t / T,
// from 0 to 1; before 0 it stays at 0, after T at 1. Its largest rate is
// kQuinticPeakRate / T, its largest acceleration kQuinticPeakAcceleration /
// T^2.
struct KaQuintic {
  static constexpr double kQuinticPeakRate = 1.875;
  static constexpr double kQuinticPeakAcceleration = 5.773502691896258;  // 10 / sqrt(3)

  // s, ds/dt and d2s/dt2 at time t of a move of duration T (> 0).
  static void at(double t, double T, double& s, double& ds, double& dds) {
    if (t <= 0.0 || T <= 0.0) {
      s = T <= 0.0 && t > 0.0 ? 1.0 : 0.0;
      ds = dds = 0.0;
      return;
    }
    if (t >= T) {
      s = 1.0;
      ds = dds = 0.0;
      return;
    }
    const double u = t / T, u2 = u * u, u3 = u2 * u;
    s = u3 * (10.0 - 15.0 * u + 6.0 * u2);
    ds = 30.0 * u2 * (1.0 - 2.0 * u + u2) / T;
    dds = 60.0 * u * (1.0 - 3.0 * u + 2.0 * u2) / (T * T);
  }
};

#endif
