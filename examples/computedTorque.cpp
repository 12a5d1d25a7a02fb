// computedTorque: a control program on the servo runtime that drives all six
// joints of the arm under computed torque.
//
// The law (ComputedTorqueLaw.h) makes every joint follow its desired angle
// qd as a unit mass at 100 rad/s, critically damped, with the arm's whole
// dynamics M(q), c(q, dq), G(q) taken from eom560, or, with --model FILE,
// from the generic model built from that parameter file, whose friction is
// then compensated too (an identified model of one's own arm, say). `law
// pd` switches to PD with gravity at the gains of the example holdAndMove,
// for comparison; `law ct` back. Desired moves come from the trajectory
// library. Start it with the logger `gather`, then the console `user`, and
// type:
//
//   movej Q1 Q2 Q3 Q4 Q5 Q6 [SECONDS]
//                        move every joint to the angles given (radians, in
//                        eom560's angles: joint k is arm joint k, at 0 the
//                        upper arm along the base x axis and the forearm up),
//                        on one synchronised quintic; without SECONDS as fast
//                        as the joints' speed and acceleration limits allow
//   movel X Y Z [SECONDS]
//                        move the wrist centre along a straight line to
//                        (X, Y, Z), metres in the base frame, the wrist's
//                        orientation held
//   law ct|pd            computed torque, or PD with gravity, from the
//                        next tick; only while the arm holds (refused
//                        during a move). The new law starts from the
//                        torques the old one commanded last and the
//                        difference fades out over 0.5 s (LawHandover.h),
//                        so a change never steps the torque
//   where                the time, the law, the six angles, the desired
//                        ones and the wrist frame (centre and orientation)
//   record SECONDS FILE  record SECONDS through gather into FILE; one row a
//                        tick: time, angles of joints 1-3, desired angles of
//                        joints 1-3
//   log SECONDS FILE     record in this program (1 to 90 s): time, the six
//                        angles, the six desired angles, the six torques;
//                        saved as a partial recording if the run stops
//                        without our asking (Ctrl-C, an overrun, a stall)
//   exit                 end
//
// A target out of a joint's range, out of reach, a line that leaves the
// reach or a joint's range or comes near a singularity, a duration shorter
// than the limits allow, a move or a change of law while a move is under
// way is refused with the reason, and the arm holds where it was asked to be
// (or goes on with its move, under the same law). The six desired
// angles are published each tick as the program's signals qd1..qd6 in the
// telemetry ring (for the live view and the recorders).
//
// The same source runs the real arm (linked with the x86 port backend,
// `computedTorque`) or the simulated one (`computedTorque_sim`; the measured
// arm unless KA_SIM_ARM says otherwise).

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ComputedTorqueLaw.h"
#include "InProcessRecorder.h"
#include "LawHandover.h"
#include "LinePlanner.h"
#include "matrix/KaMatrix3.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"
#include "robot/eom560.h"
#include "runtime/arm3.h"
#include "trajectory/KaCartesianLine.h"
#include "trajectory/KaJointLimits.h"
#include "trajectory/KaJointMove.h"

namespace {

const int kRate = 1000;  // ticks per second
const double kHalfPi = 1.5707963267948966;
const float kLongest = 60.0f;  // s, the longest move asked for
const int kLogColumns = 19;

// Reads up to `most` numbers from text; returns how many, or -1 when
// something else is there.
int numbers(const char* text, float* out, int most) {
  int n = 0;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\0' || *p == '\n' || *p == '\r') return n;
    if (n == most) return -1;
    char* end = nullptr;
    errno = 0;
    const double v = strtod(p, &end);
    if (end == p || (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r')) return -1;
    out[n++] = (float)v;  // a value out of float's range becomes inf, refused later
    p = end;
  }
}

// The desired motion: a joint move (holding is a move of no length) or a
// line of the wrist centre, from its start time.
struct Plan {
  KaJointMove joint;
  KaCartesianLine line;
  int onLine = 0;
  float start = 0.0f;

  float left(float now) const {
    const float d = onLine ? line.duration() : joint.duration();
    return fmaxf(0.0f, start + d - now);
  }
  // Desired angles, rates and accelerations now; a line whose point has no
  // solution (never after its plan) holds where the last tick was.
  void desired(float now, KaVector6& q, KaVector6& dq, KaVector6& ddq) {
    if (onLine) {
      if (line.evaluate(now - start, q, dq, ddq)) return;
      hold(q, now);
    }
    joint.evaluate(now - start, q, dq, ddq);
  }
  void hold(const KaVector6& q, float now) {
    joint.hold(q);
    onLine = 0;
    start = now;
  }
};

const char* lawName(ComputedTorqueLaw::Law law) {
  return law == ComputedTorqueLaw::KA_LAW_CT ? "computed torque" : "PD with gravity";
}

void printPose(const char* what, const KaVector6& q) {
  ServoPrintf("%s %.4f %.4f %.4f %.4f %.4f %.4f", what, q.elementAt(0), q.elementAt(1), q.elementAt(2),
              q.elementAt(3), q.elementAt(4), q.elementAt(5));
}

int usage() {
  fprintf(stderr, "usage: computedTorque [--model PARAMETER_FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* modelFile = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--model") == 0 && i + 1 < argc && modelFile == nullptr)
      modelFile = argv[++i];
    else
      return usage();
  }
  // The model is built and its file read before the arm is touched.
  ComputedTorqueLaw law(modelFile);
  if (!law.flag()) {
    printf("computedTorque: the model of <%s> cannot be built (see above); nothing done\n", modelFile);
    return 1;
  }
  const KaJointLimits limits = KaJointLimits::puma560();

  printf("computedTorque: waiting for user (port 5100) and gather (port 5300)\n");
  // Before InitManipulator: their threads keep an ordinary priority. Static,
  // so that the stop handler's pointer to it stays good to the program's end.
  static InProcessRecorder logger("computedTorque", kLogColumns);
  logger.finishWhenTheRunStops();
  LinePlanner planner;
  InitManipulator(kRate);
  ServoPrintf("computedTorque: running at %d ticks per second, computed torque with %s%s\n", kRate,
              modelFile ? "the model of " : "eom560", modelFile ? modelFile : "");
  NameUserSignals("qd1,qd2,qd3,qd4,qd5,qd6");

  // The runtime's arrays: a = joints 2, 3 (less pi/2), 5; r = joints 1, 4, 6.
  float a[3], r[3], da[3], dr[3];
  GetPosAll(a, r);
  KaVector6 q(r[0], a[0], (float)(a[1] + kHalfPi), r[1], a[2], r[2]), dq;
  Plan plan;
  plan.hold(q, GetTime());
  KaVector6 qd = q, dqd, ddqd;
  float tau[6] = {0, 0, 0, 0, 0, 0};
  LawHandover handover(kRate);
  char line[256];
  int done = 0;
  while (!done) {
    const float now = GetTime();
    GetPosAll(a, r);
    GetVelAll(da, dr);
    q = KaVector6(r[0], a[0], (float)(a[1] + kHalfPi), r[1], a[2], r[2]);
    dq = KaVector6(dr[0], da[0], da[1], dr[1], da[2], dr[2]);

    plan.desired(now, qd, dqd, ddqd);
    law.torque(q, dq, qd, dqd, ddqd, tau);
    handover.apply(tau);
    const float t[3] = {tau[1], tau[2], tau[4]};
    const float u[3] = {tau[0], tau[3], tau[5]};
    SetTorqueAll(t, u);
    // Logged as the arm got them, within its ceiling.
    float tg[3], ug[3];
    GetCommandedTorque(tg, ug);
    const float got[6] = {ug[0], tg[0], tg[1], ug[1], tg[2], ug[2]};

    float desired[6];
    for (int i = 0; i < 6; i++) desired[i] = qd.elementAt(i);
    SetUserSignals(desired, 6);
    const float first[3] = {q.elementAt(0), q.elementAt(1), q.elementAt(2)};
    const float second[3] = {desired[0], desired[1], desired[2]};
    SetGatherMessage(now, first, second);
    float row[kLogColumns];
    row[0] = now;
    for (int i = 0; i < 6; i++) {
      row[1 + i] = q.elementAt(i);
      row[7 + i] = desired[i];
      row[13 + i] = got[i];
    }
    logger.add(row);

    if (RecvUserMessage(line, sizeof(line)) > 0) {
      ServoPrintf("computedTorque: <%s>\n", line);
      float v[7];
      int seconds = 0;
      char file[256];
      if (strncmp(line, "exit", 4) == 0) {
        done = 1;
      } else if (strncmp(line, "movej", 5) == 0 && (line[5] == '\0' || isspace((unsigned char)line[5]))) {
        const int n = numbers(line + 5, v, 7);
        KaVector6 target;
        for (int i = 0; i < 6 && i < n; i++) target.elementAt(i) = v[i];
        const float duration = n == 7 ? v[6] : 0.0f;
        if (n != 6 && n != 7) {
          ServoPrintf(
              "computedTorque: refused: movej takes six joint angles (radians) and, if wanted, the seconds; "
              "holding\n");
        } else if (plan.left(now) > 0.0f || planner.busy()) {
          ServoPrintf("computedTorque: refused: a move is under way (%.2f s left%s); holding its course\n",
                      plan.left(now), planner.busy() ? ", a line being planned" : "");
        } else if (n == 7 && !(duration > 0.0f && duration <= kLongest)) {
          ServoPrintf("computedTorque: refused: the duration must be above 0 and at most %.0f s; holding\n",
                      kLongest);
        } else if (!plan.joint.plan(qd, target, limits, duration)) {
          const int j = plan.joint.refusedJoint();
          if (j >= 0)
            ServoPrintf("computedTorque: refused: joint %d (%g) is %s; its range is %.4f .. %.4f; holding\n",
                        j + 1, target.elementAt(j),
                        isfinite(target.elementAt(j)) ? "outside its range" : "not a finite number",
                        limits.lower[j], limits.upper[j]);
          else
            ServoPrintf(
                "computedTorque: refused: %.2f s is too fast for the joints' limits, the move takes at least "
                "%.2f s; holding\n",
                duration, plan.joint.minimumDuration());
        } else {
          plan.onLine = 0;
          plan.start = now;
          printPose("computedTorque: moving to", target);
          ServoPrintf(" in %.2f s\n", plan.joint.duration());
        }
      } else if (strncmp(line, "movel", 5) == 0 && (line[5] == '\0' || isspace((unsigned char)line[5]))) {
        const int n = numbers(line + 5, v, 4);
        const float duration = n == 4 ? v[3] : 0.0f;
        if (n != 3 && n != 4) {
          ServoPrintf(
              "computedTorque: refused: movel takes the wrist centre's X Y Z (metres, base frame) and, if "
              "wanted, the seconds; holding\n");
        } else if (plan.left(now) > 0.0f || planner.busy()) {
          ServoPrintf("computedTorque: refused: a move is under way (%.2f s left%s); holding its course\n",
                      plan.left(now), planner.busy() ? ", a line being planned" : "");
        } else if (n == 4 && !(duration > 0.0f && duration <= kLongest)) {
          ServoPrintf("computedTorque: refused: the duration must be above 0 and at most %.0f s; holding\n",
                      kLongest);
        } else {
          // The walk along the line goes to the planner's thread; the
          // answer comes some ticks later (below). The arm holds meanwhile.
          KaMatrix3 R0;
          KaVector3 P0;
          eomInit(qd);
          eomGetWristFrame(R0, P0);
          planner.request(qd, R0, P0, KaVector3(v[0], v[1], v[2]), limits, duration);
        }
      } else if (strncmp(line, "law", 3) == 0) {
        // The law changes only while the arm holds, and always through the
        // hand-over, which starts the new law from the torques commanded
        // last.
        char which[8] = "";
        const int parsed = sscanf(line, "law %7s", which) == 1;
        const int ct = parsed && strcmp(which, "ct") == 0, pd = parsed && strcmp(which, "pd") == 0;
        const ComputedTorqueLaw::Law next = ct ? ComputedTorqueLaw::KA_LAW_CT : ComputedTorqueLaw::KA_LAW_PD;
        if (!ct && !pd) {
          ServoPrintf("computedTorque: law takes ct or pd\n");
        } else if (plan.left(now) > 0.0f || planner.busy()) {
          ServoPrintf("computedTorque: refused: a move is under way (%.2f s left%s); keeping %s\n",
                      plan.left(now), planner.busy() ? ", a line being planned" : "", lawName(law.law()));
        } else if (next == law.law()) {
          ServoPrintf("computedTorque: %s already\n", lawName(next));
        } else {
          law.setLaw(next);
          handover.begin();
          ServoPrintf("computedTorque: %s from time %.3f, taking over from the last torques over %.2f s\n",
                      lawName(next), now + 1.0f / kRate, handover.seconds());
        }
      } else if (sscanf(line, "record %d %255s", &seconds, file) == 2) {
        GatherStart(seconds, file);
      } else if (sscanf(line, "log %d %255s", &seconds, file) == 2) {
        if (seconds < 1 || seconds > 90)
          ServoPrintf("computedTorque: log takes 1 to 90 seconds\n");
        else if (!logger.begin(seconds * kRate, file))
          ServoPrintf("computedTorque: a log is already under way\n");
      } else if (strncmp(line, "where", 5) == 0) {
        KaMatrix3 R;
        KaVector3 P;
        eomInit(q);
        eomGetWristFrame(R, P);
        ServoPrintf("computedTorque: time %.3f law %s", now,
                    law.law() == ComputedTorqueLaw::KA_LAW_CT ? "ct" : "pd");
        printPose(" q", q);
        printPose(" qd", qd);
        ServoPrintf(" wrist %.4f %.4f %.4f R %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", P[0], P[1],
                    P[2], R.elementAt(0, 0), R.elementAt(0, 1), R.elementAt(0, 2), R.elementAt(1, 0),
                    R.elementAt(1, 1), R.elementAt(1, 2), R.elementAt(2, 0), R.elementAt(2, 1),
                    R.elementAt(2, 2));
      } else {
        ServoPrintf(
            "computedTorque: commands are \"movej Q1 Q2 Q3 Q4 Q5 Q6 [SECONDS]\", \"movel X Y Z [SECONDS]\", "
            "\"law ct|pd\", \"where\", \"record SECONDS FILE\", \"log SECONDS FILE\", \"exit\"\n");
      }
    }
    // A line planned, or refused, on the planner's thread.
    if (planner.take(plan.line)) {
      const KaCartesianLine& l = plan.line;
      if (l.refusal() == KaCartesianLine::KA_LINE_OK) {
        plan.onLine = 1;
        plan.start = now;
        const KaVector3 end = l.target();
        ServoPrintf("computedTorque: moving the wrist centre %.3f m to %.4f %.4f %.4f in %.2f s\n",
                    l.length(), end[0], end[1], end[2], l.duration());
      } else {
        ServoPrintf("computedTorque: refused: %s", l.refusalText());
        if (l.refusal() == KaCartesianLine::KA_LINE_TOO_FAST)
          ServoPrintf(" (at least %.2f s)", l.minimumDuration());
        else if (l.refusal() == KaCartesianLine::KA_LINE_RANGE)
          ServoPrintf(" (joint %d, %.3f m along the line)", l.refusedJoint() + 1, l.refusedAt());
        else if (l.refusal() == KaCartesianLine::KA_LINE_SINGULAR && l.refusedAt() == 0.0f)
          ServoPrintf(
              " where the arm stands now; move it away with movej first (the wrist is straight wherever q5 "
              "is 0)");
        else if (l.refusal() != KaCartesianLine::KA_LINE_NOT_FINITE)
          ServoPrintf(" (%.3f m along the line)", l.refusedAt());
        ServoPrintf("; holding\n");
      }
    }
    // A line that has ended hands over to a hold at its last pose.
    if (plan.onLine && plan.left(now) <= 0.0f) plan.hold(plan.line.finalPose(), now);
    WaitNextTick();
  }
  ShutDown();
  printf("computedTorque: end\n");
  return 0;
}
