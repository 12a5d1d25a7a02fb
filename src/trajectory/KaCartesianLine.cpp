#include "trajectory/KaCartesianLine.h"

#include <math.h>

#include "matrix/KaMatrix6.h"
#include "robot/eom560.h"
#include "trajectory/KaQuintic.h"
#include "trajectory/KaSolutionChoice.h"

namespace {

// The arm's geometry where the singularities lie (eom560's constants).
const double kA3 = -0.0203, kD3 = 0.1501, kD4 = 0.4331;
const double kElbowOffset = atan2(kA3, kD4);  // the elbow is straight where q3 + this = +-pi/2

const double kStep = 0.002;           // m, the longest step of the walk along the line
const double kTurnStep = 0.01;        // rad, the largest turn of the orientation per step
const int kMostSteps = 120;           // the walk's bound: about 0.35 ms of planning
const double kShoulderMargin = 0.05;  // m, nearest the wrist centre may come to joint 1's cylinder
const double kElbowMargin = 0.05;     // |cos(q3 + offset)|: about 3 degrees from straight
const double kWristMargin = 0.05;     // |sin q5|: about 3 degrees from 0 or pi
const double kJump = 0.2;             // rad: a larger change of a joint in one step is a change of branch
const double kSpeed = 0.25;           // m/s, the wrist centre's largest speed

// Limits that take every angle: for choosing a solution whatever the ranges.
KaJointLimits everyAngle() {
  KaJointLimits l = KaJointLimits::puma560();
  for (int i = 0; i < 6; i++) {
    l.lower[i] = -1e30f;
    l.upper[i] = 1e30f;
  }
  return l;
}

// Rotation by `angle` about the unit axis a (Rodrigues), in double.
void rotation(const double* a, double angle, double R[3][3]) {
  const double c = cos(angle), s = sin(angle), v = 1 - c;
  R[0][0] = c + a[0] * a[0] * v;
  R[0][1] = a[0] * a[1] * v - a[2] * s;
  R[0][2] = a[0] * a[2] * v + a[1] * s;
  R[1][0] = a[1] * a[0] * v + a[2] * s;
  R[1][1] = c + a[1] * a[1] * v;
  R[1][2] = a[1] * a[2] * v - a[0] * s;
  R[2][0] = a[2] * a[0] * v - a[1] * s;
  R[2][1] = a[2] * a[1] * v + a[0] * s;
  R[2][2] = c + a[2] * a[2] * v;
}

}  // namespace

KaCartesianLine::KaCartesianLine()
    : angle_(0.0),
      length_(0.0),
      duration_(0.0f),
      minimum_(0.0f),
      refusal_(KA_LINE_OK),
      refusedJoint_(-1),
      refusedAt_(0.0),
      limits_(KaJointLimits::puma560()) {
  for (int i = 0; i < 3; i++) {
    p0_[i] = dir_[i] = axis_[i] = 0.0;
    for (int j = 0; j < 3; j++) r0_[i][j] = i == j ? 1.0 : 0.0;
  }
  start_.zero();
  last_.zero();
  final_.zero();
}

const char* KaCartesianLine::refusalText() const {
  switch (refusal_) {
    case KA_LINE_OK:
      return "planned";
    case KA_LINE_NOT_FINITE:
      return "a target coordinate is not a finite number";
    case KA_LINE_START:
      return "the arm's present pose is outside the joint ranges";
    case KA_LINE_UNREACHABLE:
      return "the line leaves the arm's reach";
    case KA_LINE_RANGE:
      return "a joint would leave its range on the line";
    case KA_LINE_SINGULAR:
      return "the line comes too near a singularity of the shoulder, elbow or wrist";
    case KA_LINE_TOO_FAST:
      return "the duration is shorter than the joints' speed and acceleration limits allow";
  }
  return "refused";
}

void KaCartesianLine::frameAt(double s, KaMatrix3& R, KaVector3& P) const {
  double turn[3][3];
  rotation(axis_, s * angle_, turn);
  for (int i = 0; i < 3; i++) {
    P.elementAt(i) = (float)(p0_[i] + s * dir_[i]);
    for (int j = 0; j < 3; j++)
      R.elementAt(i, j) = (float)(turn[i][0] * r0_[0][j] + turn[i][1] * r0_[1][j] + turn[i][2] * r0_[2][j]);
  }
}

int KaCartesianLine::solve(double s, const KaVector6& near, KaVector6& q) const {
  KaMatrix3 R;
  KaVector3 P;
  frameAt(s, R, P);
  KaVector6 solutions[8];
  const int n = eomInverseKinematics(R, P, solutions);
  if (n == 0) return 0;
  return kaChooseSolution(solutions, n, near, everyAngle(), q) >= 0;
}

int KaCartesianLine::plan(const KaVector6& present, const KaVector3& target, const KaJointLimits& limits,
                          float duration, const KaMatrix3* targetR) {
  KaMatrix3 R0;
  KaVector3 P0;
  eomInit(present);
  eomGetWristFrame(R0, P0);
  return planFrom(present, R0, P0, target, limits, duration, targetR);
}

int KaCartesianLine::planFrom(const KaVector6& present, const KaMatrix3& R0, const KaVector3& P0,
                              const KaVector3& target, const KaJointLimits& limits, float duration,
                              const KaMatrix3* targetR) {
  refusal_ = KA_LINE_OK;
  refusedJoint_ = -1;
  refusedAt_ = 0.0;
  auto refuse = [this](int why) {
    refusal_ = why;
    return 0;
  };
  for (int i = 0; i < 3; i++)
    if (!isfinite(target[i])) return refuse(KA_LINE_NOT_FINITE);
  if (targetR)
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        if (!isfinite(targetR->elementAt(i, j))) return refuse(KA_LINE_NOT_FINITE);
  if (!limits.within(present, &refusedJoint_)) return refuse(KA_LINE_START);

  // Keep the line now planned until this one is taken.
  KaCartesianLine line(*this);
  double length2 = 0;
  for (int i = 0; i < 3; i++) {
    line.p0_[i] = P0[i];
    line.dir_[i] = (double)target[i] - P0[i];
    length2 += line.dir_[i] * line.dir_[i];
    for (int j = 0; j < 3; j++) line.r0_[i][j] = R0.elementAt(i, j);
  }
  line.length_ = sqrt(length2);
  line.angle_ = 0.0;
  line.axis_[0] = line.axis_[1] = 0.0;
  line.axis_[2] = 1.0;
  if (targetR) {
    // The turn from R0 to R1 in the base frame: R1 R0^T, as axis and angle.
    double T[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        T[i][j] = 0;
        for (int k = 0; k < 3; k++) T[i][j] += (double)targetR->elementAt(i, k) * R0.elementAt(j, k);
      }
    const double v[3] = {T[2][1] - T[1][2], T[0][2] - T[2][0], T[1][0] - T[0][1]};
    const double sn = 0.5 * sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const double cs = 0.5 * (T[0][0] + T[1][1] + T[2][2] - 1.0);
    line.angle_ = atan2(sn, cs);
    if (sn > 1e-9) {
      for (int i = 0; i < 3; i++) line.axis_[i] = v[i] / (2 * sn);
    } else if (cs < 0) {
      // A half turn: the axis is the column of T + I of largest norm.
      int best = 0;
      double bestNorm = 0;
      for (int j = 0; j < 3; j++) {
        double n2 = 0;
        for (int i = 0; i < 3; i++) n2 += (T[i][j] + (i == j)) * (T[i][j] + (i == j));
        if (j == 0 || n2 > bestNorm) bestNorm = n2, best = j;
      }
      for (int i = 0; i < 3; i++) line.axis_[i] = (T[i][best] + (i == best)) / sqrt(bestNorm);
    } else {
      line.angle_ = 0.0;
    }
  }

  // A target out of reach is said so, whatever the line meets on its way.
  {
    KaMatrix3 R1;
    KaVector3 P1;
    line.frameAt(1.0, R1, P1);
    KaVector6 solutions[8];
    if (eomInverseKinematics(R1, P1, solutions) == 0) {
      refusedAt_ = line.length_;
      return refuse(KA_LINE_UNREACHABLE);
    }
  }

  // Walk the line.
  int steps = (int)ceil(line.length_ / kStep);
  steps = steps < 50 ? 50 : steps;
  const int turnSteps = (int)ceil(line.angle_ / kTurnStep);
  steps = turnSteps > steps ? turnSteps : steps;
  steps = steps > kMostSteps ? kMostSteps : steps;
  KaVector6 prev = present, prevRate;
  prevRate.zero();
  double worstRate[6] = {0, 0, 0, 0, 0, 0}, worstCurve[6] = {0, 0, 0, 0, 0, 0};
  KaVector6 q;
  for (int n = 0; n <= steps; n++) {
    const double s = (double)n / steps;
    if (!line.solve(s, prev, q)) {
      refusedAt_ = s * line.length_;
      return refuse(KA_LINE_UNREACHABLE);
    }
    if (!limits.within(q, &refusedJoint_)) {
      refusedAt_ = s * line.length_;
      return refuse(KA_LINE_RANGE);
    }
    // Near a singularity, or a jump to another branch of the solutions.
    const double q3 = q.elementAt(2), q5 = q.elementAt(4);
    KaMatrix3 R;
    KaVector3 P;
    line.frameAt(s, R, P);
    const double reach2 = (double)P[0] * P[0] + (double)P[1] * P[1] - kD3 * kD3;
    int singular = reach2 < kShoulderMargin * kShoulderMargin;
    singular |= fabs(cos(q3 + kElbowOffset)) < kElbowMargin;
    singular |= fabs(sin(q5)) < kWristMargin;
    for (int i = 0; i < 6; i++) singular |= fabs((double)q.elementAt(i) - prev.elementAt(i)) > kJump;
    if (singular) {
      refusedAt_ = s * line.length_;
      return refuse(KA_LINE_SINGULAR);
    }
    // dq/ds and d2q/ds2 by differences, for the duration.
    if (n > 0) {
      for (int i = 0; i < 6; i++) {
        const double rate = ((double)q.elementAt(i) - prev.elementAt(i)) * steps;
        worstRate[i] = fmax(worstRate[i], fabs(rate));
        if (n > 1) worstCurve[i] = fmax(worstCurve[i], fabs(rate - prevRate.elementAt(i)) * steps);
        prevRate.elementAt(i) = (float)rate;
      }
    }
    prev = q;
  }

  // Speed: dq/dt = q' s', peak s' = 1.875 / T. Acceleration: q'' s'^2 + q'
  // s'', peaks 1.875^2 / T^2 and 5.77 / T^2 (taken together, on the safe side).
  double T = KaQuintic::kQuinticPeakRate * line.length_ / kSpeed;
  for (int i = 0; i < 6; i++) {
    T = fmax(T, KaQuintic::kQuinticPeakRate * worstRate[i] / limits.velocity[i]);
    const double peak = KaQuintic::kQuinticPeakAcceleration * worstRate[i] +
                        KaQuintic::kQuinticPeakRate * KaQuintic::kQuinticPeakRate * worstCurve[i];
    T = fmax(T, sqrt(peak / limits.acceleration[i]));
  }
  minimum_ = (float)T;
  if (!(duration >= 0.0f) || !isfinite(duration) || (duration > 0.0f && duration < minimum_))
    return refuse(KA_LINE_TOO_FAST);

  line.duration_ = duration > 0.0f ? duration : minimum_;
  line.minimum_ = minimum_;
  line.start_ = present;
  line.last_ = present;
  line.final_ = q;
  line.limits_ = limits;
  line.refusal_ = KA_LINE_OK;
  line.refusedJoint_ = -1;
  line.refusedAt_ = 0.0;
  *this = line;
  return 1;
}

int KaCartesianLine::evaluate(float t, KaVector6& q, KaVector6& dq, KaVector6& ddq) {
  double s, ds, dds;
  KaQuintic::at(t, duration_, s, ds, dds);
  if (duration_ <= 0.0f) s = 1.0;
  if (!solve(s, last_, q)) return 0;
  last_ = q;
  // J dq = (v, w) and J ddq = (a, alpha) - Jdot dq, with the line's
  // velocity v = dir s', w = axis angle s' and their rates.
  KaMatrix6 J, Jdot;
  eomInit(q);
  eomGetJacobian(J);
  KaVector6 twist, accel, bias;
  for (int i = 0; i < 3; i++) {
    twist.elementAt(i) = (float)(dir_[i] * ds);
    twist.elementAt(3 + i) = (float)(axis_[i] * angle_ * ds);
    accel.elementAt(i) = (float)(dir_[i] * dds);
    accel.elementAt(3 + i) = (float)(axis_[i] * angle_ * dds);
  }
  J.solve(twist, dq);
  eomGetJacobianDot(Jdot, dq);
  Jdot.multiply(dq, bias);
  for (int i = 0; i < 6; i++) accel.elementAt(i) -= bias.elementAt(i);
  J.solve(accel, ddq);
  return 1;
}
