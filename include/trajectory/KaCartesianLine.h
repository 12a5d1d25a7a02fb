#ifndef KA_CARTESIAN_LINE_H
#define KA_CARTESIAN_LINE_H

#include "matrix/KaMatrix3.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"
#include "trajectory/KaJointLimits.h"

// A straight line of the PUMA 560's wrist centre, in the base frame, with
// the wrist's orientation held (or turned at an even pace about one axis to
// a given orientation), along the quintic time scaling (KaQuintic): at rest
// at both ends. The joint angles come from eom560's inverse kinematics,
// keeping the arm's configuration (shoulder, elbow, wrist) it starts in.
//
// plan() walks the whole line first, in steps of at most 2 mm and 0.01 rad of
// the orientation's turn (at most 120 steps: a longer line is walked in
// longer steps, so that planning stays within about 0.35 ms), and refuses
// it when a point is out of reach, a joint would leave its range, or the
// line comes near a singularity: the wrist centre within 5 cm of joint 1's
// axis cylinder (shoulder), the elbow within about 3 degrees of straight,
// or joint 5 within about 3 degrees of 0 or pi (wrist). The duration is the
// shortest that keeps every joint within its speed and acceleration limits
// and the wrist centre under 0.25 m/s, or a longer one asked for.
//
// evaluate() solves the inverse kinematics for the tick and derives the
// joint rates and accelerations from eom560's Jacobian and its derivative:
// it calls eomInit with the desired pose (plan() with the start pose), so a
// caller calls eomInit for its own pose after it. evaluate() allocates
// nothing and makes no system call; plan() neither, but walks the line
// (up to 120 inverse kinematics, about 0.35 ms), so it belongs off the tick:
// planFrom() does the same without eom560's cache, on a thread of its own.
// A line is plain data: copying one allocates nothing.
class KaCartesianLine {
public:
  enum Refusal {
    KA_LINE_OK = 0,
    KA_LINE_NOT_FINITE,   // a target coordinate is not a number
    KA_LINE_START,        // the start pose is outside the ranges or its frame has no solution
    KA_LINE_UNREACHABLE,  // a point of the line is out of the arm's reach
    KA_LINE_RANGE,        // a joint would leave its range (refusedJoint())
    KA_LINE_SINGULAR,     // the line comes near a singularity
    KA_LINE_TOO_FAST      // the duration asked for is below minimumDuration()
  };

  KaCartesianLine();

  // Plans the line from the pose `present` (joint angles) to the wrist
  // centre `target`, the orientation held, or turned to *targetR when
  // given. duration 0: the shortest allowed. Returns 1, or 0 with refusal()
  // set (the line last planned is kept).
  int plan(const KaVector6& present, const KaVector3& target, const KaJointLimits& limits,
           float duration = 0.0f, const KaMatrix3* targetR = nullptr);

  // The same from the start pose's wrist frame (R0, P0), which the caller
  // got from eom560 for `present`: reads and changes nothing of eom560's
  // cache, so that another thread than the servo's may plan.
  int planFrom(const KaVector6& present, const KaMatrix3& R0, const KaVector3& P0, const KaVector3& target,
               const KaJointLimits& limits, float duration = 0.0f, const KaMatrix3* targetR = nullptr);

  int refusal() const { return refusal_; }
  // A text for the refusal, for a reply to the operator.
  const char* refusalText() const;
  int refusedJoint() const { return refusedJoint_; }
  float minimumDuration() const { return minimum_; }
  float duration() const { return duration_; }
  float length() const { return (float)length_; }
  // Where the line fails (metres from its start) when refused there.
  float refusedAt() const { return (float)refusedAt_; }
  const KaVector6& finalPose() const { return final_; }
  // Where the wrist centre ends (the target of the line last planned).
  KaVector3 target() const {
    return KaVector3((float)(p0_[0] + dir_[0]), (float)(p0_[1] + dir_[1]), (float)(p0_[2] + dir_[2]));
  }

  // Desired angles, rates and accelerations t seconds after the start.
  // Ticks come in order; each starts from the angles of the last. Returns 1,
  // or 0 when the point has no solution (never after a successful plan, for
  // t within the line).
  int evaluate(float t, KaVector6& q, KaVector6& dq, KaVector6& ddq);

private:
  // Wrist frame at s (0..1) of the line.
  void frameAt(double s, KaMatrix3& R, KaVector3& P) const;
  // Joint angles at s nearest `near`; 0 when none.
  int solve(double s, const KaVector6& near, KaVector6& q) const;

  double p0_[3], dir_[3];   // start and (target - start)
  double r0_[3][3];         // start orientation
  double axis_[3], angle_;  // turn of the orientation, in the base frame
  double length_;
  float duration_, minimum_;
  int refusal_, refusedJoint_;
  double refusedAt_;
  KaVector6 start_, last_, final_;
  KaJointLimits limits_;
};

#endif
