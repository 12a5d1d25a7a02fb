#include "trajectory/KaSolutionChoice.h"

#include <math.h>

namespace {

// a plus the whole turns that bring it nearest `near`.
double nearestTurn(double a, double near) { return near + remainder(a - near, 2 * M_PI); }

const double kStraightWrist = 1e-6;  // |sin q5| below which the wrist counts as straight

}  // namespace

int kaChooseSolution(const KaVector6* solutions, int count, const KaVector6& present,
                     const KaJointLimits& limits, KaVector6& chosen) {
  int best = -1;
  double bestCost = 0.0;
  KaVector6 candidate;
  for (int k = 0; k < count; k++) {
    double q[6];
    for (int i = 0; i < 6; i++) q[i] = nearestTurn(solutions[k].elementAt(i), present.elementAt(i));
    if (fabs(sin(q[4])) < kStraightWrist) {
      // Turn joint 4 to where it is and joint 6 by as much the other way
      // (q5 = 0) or the same way (q5 = pi): the frame stays the same.
      const double shift = present.elementAt(3) - q[3];
      q[3] += shift;
      q[5] += cos(q[4]) > 0 ? -shift : shift;
      q[5] = nearestTurn(q[5], present.elementAt(5));
    }
    double cost = 0.0;
    for (int i = 0; i < 6; i++) {
      candidate.elementAt(i) = (float)q[i];
      const double d = q[i] - present.elementAt(i);
      cost += d * d;
    }
    if (!limits.within(candidate)) continue;
    if (best < 0 || cost < bestCost) {
      best = k;
      bestCost = cost;
      chosen = candidate;
    }
  }
  return best;
}
