#ifndef KA_SOLUTION_CHOICE_H
#define KA_SOLUTION_CHOICE_H

#include "matrix/KaVector6.h"
#include "trajectory/KaJointLimits.h"

// The choice of one inverse-kinematics solution (eomInverseKinematics) for
// an arm that stands at `present`: each solution's angles are first taken
// at the turn (plus 2 pi k) nearest the present angle, since joints 4 and 6
// turn more than a full turn; of those within the joint ranges the one with
// the smallest sum of squared joint changes wins. Where the wrist is
// straight (q5 = 0 or pi) only q4 + q6 (or q4 - q6) counts, and q4 is kept
// at its present angle. Returns the index of the solution chosen and writes
// it (as turned) to `chosen`; -1 when none is within the ranges (chosen
// unchanged). Arithmetic only: no allocation.
int kaChooseSolution(const KaVector6* solutions, int count, const KaVector6& present,
                     const KaJointLimits& limits, KaVector6& chosen);

#endif
