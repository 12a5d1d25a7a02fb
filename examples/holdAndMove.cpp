// holdAndMove: a control program on the servo runtime.
//
// It holds the arm where it stands with a PD law plus gravity compensation,
// moves it smoothly to poses typed on the console, and records its joint
// positions and torques with the logger on request. Start it with the logger
// `gather`, then start the console `user` and type:
//
//   move A B C           go to joint angles A B C (radians, the runtime's
//                        three joints: arm joints 2, 3 and 5, joint 3
//                        counted from its pi/2 position); a target that is
//                        not a number or outside a joint's range is refused,
//                        naming the joint, and the arm holds where it is
//   record SECONDS FILE  record SECONDS of samples into the MAT-file FILE
//                        (a path as the logger sees it: relative to the
//                        directory it runs in); one row per tick: time, the
//                        three joint angles (rad), the three torques (N m)
//   log SECONDS FILE     the same rows, recorded in this program with the
//                        class library's buffered writer instead of gather
//   where                print the time, the pose and the torques
//   exit                 end
//
// A command with words after its arguments is refused whole.
//
// The same source runs the real arm (linked with the x86 port backend) or
// the simulated one (linked with the simulated-arm backend). Like the real
// arm, the simulated one has friction and is not quite the arm eom560
// describes: a move stops a few milliradians short (about 7 on joint 2 after
// a 0.2 rad move) and stays there; KA_SIM_ARM=model gives the ideal arm.
// When the runtime stops on its own (an overrun, a stall, a stop signal) the
// program ends at its next WaitNextTick; a `log` under way is saved first,
// as a partial recording, through the runtime's stop handler.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "matrix/KaVector6.h"
#include "robot/eom560.h"
#include "runtime/arm3.h"
#include "InProcessRecorder.h"

namespace {

const int kRate = 1000;  // ticks per second
const double kHalfPi = 1.5707963267948966;
const float kKp[3] = {1600.0f, 1600.0f, 100.0f};  // N*m/rad, joints 2, 3, 5
const float kKv[3] = {80.0f, 80.0f, 20.0f};       // N*m*s/rad
const float kSpeed = 0.5f;                        // rad/s, the slowest a move may go on average
// The arm's joint ranges in this program's angles (joints 2, 3 less pi/2,
// 5): the published PUMA 560 ranges of joint 2 (-225..45 degrees), joint 3
// (-45..225) and joint 5 (-100..100).
const double kDeg = M_PI / 180.0;
const float kLowest[3] = {static_cast<float>(-225 * kDeg), static_cast<float>(-135 * kDeg),
                          static_cast<float>(-100 * kDeg)};
const float kHighest[3] = {static_cast<float>(45 * kDeg), static_cast<float>(135 * kDeg),
                           static_cast<float>(100 * kDeg)};

// The arm joint (1 to 6) of each of the runtime's three joints.
const int kArmJoint[3] = {2, 3, 5};

// 1 when the target is a pose the arm can take; otherwise says why.
// Everything printed while the arm is under control goes through
// ServoPrintf: a standard output nobody reads never holds up the loop.
int reachable(const float target[3]) {
  for (int i = 0; i < 3; i++) {
    if (!isfinite(target[i])) {
      ServoPrintf("holdAndMove: refused: joint %d: not a finite number; holding\n", kArmJoint[i]);
      return 0;
    }
    if (target[i] < kLowest[i] || target[i] > kHighest[i]) {
      ServoPrintf("holdAndMove: refused: joint %d: %.4f rad is outside its range %.4f .. %.4f rad; holding\n",
                  kArmJoint[i], target[i], kLowest[i], kHighest[i]);
      return 0;
    }
  }
  return 1;
}

// 1 when nothing but blanks follows position at of line.
int nothingAfter(const char* line, int at) {
  while (line[at] == ' ' || line[at] == '\t') at++;
  return line[at] == 0;
}

// A smooth move from `from` to `to`: a half cosine in time, at rest at both
// ends.
struct Move {
  float from[3];
  float to[3];
  float start;
  float duration;

  void hold(const float q[3], float now) {
    for (int i = 0; i < 3; i++) from[i] = to[i] = q[i];
    start = now;
    duration = 0.0f;
  }
  void go(const float target[3], float now) {
    float here[3];
    float unused[3];
    desired(now, here, unused);
    float longest = 0.0f;
    for (int i = 0; i < 3; i++) {
      from[i] = here[i];
      to[i] = target[i];
      longest = fmaxf(longest, fabsf(to[i] - from[i]));
    }
    start = now;
    duration = 0.5f + longest / kSpeed;
  }
  // Desired angles and rates at time now.
  void desired(float now, float q[3], float dq[3]) const {
    float s = duration > 0.0f ? (now - start) / duration : 1.0f;
    if (s >= 1.0f) {
      for (int i = 0; i < 3; i++) q[i] = to[i], dq[i] = 0.0f;
      return;
    }
    if (s < 0.0f) s = 0.0f;
    const float pi = static_cast<float>(M_PI);
    float blend = 0.5f - 0.5f * cosf(pi * s);
    float rate = 0.5f * pi * sinf(pi * s) / duration;
    for (int i = 0; i < 3; i++) {
      q[i] = from[i] + (to[i] - from[i]) * blend;
      dq[i] = (to[i] - from[i]) * rate;
    }
  }
};

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Before InitManipulator: its thread stays at ordinary priority. Static, so
  // that the stop handler's pointer to it stays good to the program's end.
  static InProcessRecorder logger;
  logger.finishWhenTheRunStops();
  InitManipulator(kRate);
  ServoPrintf("holdAndMove: running at %d ticks per second\n", kRate);
  ServoPrintf("holdAndMove: force sensor %s, accelerometer %s\n", GetForceSensor() ? "present" : "none",
              GetAccelSensor() ? "present" : "none");
  NameUserSignals("qd2,qd3,qd5");  // the desired angles, in the ring beside q (armview, armrecord)

  float q[3], r[3], dq[3], dr[3], t[3];
  GetPosAll(q, r);
  Move move;
  move.hold(q, GetTime());
  char line[256];
  int done = 0;
  while (!done) {
    const float now = GetTime();
    GetPosAll(q, r);
    GetVelAll(dq, dr);

    // The model wants all six joints in its own angles: joint 3 back to its
    // arm position.
    KaVector6 q6(r[0], q[0], static_cast<float>(q[1] + kHalfPi), r[1], q[2], r[2]);
    KaVector6 g;
    eomInit(q6);
    eomGetGravity(g);
    const float gravity[3] = {g.elementAt(1), g.elementAt(2), g.elementAt(4)};

    float qd[3], dqd[3];
    move.desired(now, qd, dqd);
    // In the ring's convention, the arm's own angles (joint 3 not counted
    // from pi/2), so that q and qd subtract directly.
    const float qdArm[3] = {qd[0], static_cast<float>(qd[1] + kHalfPi), qd[2]};
    SetUserSignals(qdArm, 3);
    for (int i = 0; i < 3; i++) t[i] = kKp[i] * (qd[i] - q[i]) + kKv[i] * (dqd[i] - dq[i]) + gravity[i];
    SetTorque(t);
    GetCommandedTorque(t, nullptr);  // recorded as the arm got them, within its ceiling
    SetGatherMessage(now, q, t);
    const float row[InProcessRecorder::kColumns] = {now, q[0], q[1], q[2], t[0], t[1], t[2]};
    logger.add(row);

    if (RecvUserMessage(line, sizeof(line)) > 0) {
      float target[3];
      int seconds = 0;
      char file[256];
      ServoPrintf("holdAndMove: <%s>\n", line);
      int end = 0;
      if (strncmp(line, "exit", 4) == 0) {
        done = 1;
      } else if (strncmp(line, "move", 4) == 0 && (line[4] == ' ' || line[4] == 0)) {
        if (sscanf(line, "move %f %f %f%n", &target[0], &target[1], &target[2], &end) != 3 ||
            !nothingAfter(line, end)) {
          ServoPrintf(
              "holdAndMove: refused: \"move\" takes three angles in rad (joints 2, 3, 5), e.g. move 0.4 -1.1 "
              "0.5; holding\n");
        } else if (reachable(target)) {
          move.go(target, now);
          ServoPrintf("holdAndMove: moving to joints 2, 3, 5 = %.4f %.4f %.4f rad in %.2f s\n", target[0],
                      target[1], target[2], move.duration);
        }
      } else if (strncmp(line, "record", 6) == 0 && (line[6] == ' ' || line[6] == 0)) {
        if (sscanf(line, "record %d %255s%n", &seconds, file, &end) != 2 || !nothingAfter(line, end))
          ServoPrintf("holdAndMove: refused: \"record\" takes SECONDS (1 to 90) and one FILE name\n");
        else
          GatherStart(seconds, file);
      } else if (strncmp(line, "log", 3) == 0 && (line[3] == ' ' || line[3] == 0)) {
        if (sscanf(line, "log %d %255s%n", &seconds, file, &end) != 2 || !nothingAfter(line, end))
          ServoPrintf("holdAndMove: refused: \"log\" takes SECONDS (1 to 90) and one FILE name\n");
        else if (seconds < 1 || seconds > KA_GATHER_MAX_SECONDS)
          ServoPrintf("holdAndMove: log takes 1 to %d seconds\n", KA_GATHER_MAX_SECONDS);
        else if (!logger.begin(seconds * kRate, file))
          ServoPrintf("holdAndMove: a log is already under way\n");
      } else if (strncmp(line, "where", 5) == 0 && nothingAfter(line, 5)) {
        ServoPrintf(
            "holdAndMove: time %.3f q %.4f %.4f %.4f torque %.2f %.2f %.2f (s; joints 2, 3, 5 in rad; N m)\n",
            now, q[0], q[1], q[2], t[0], t[1], t[2]);
      } else {
        ServoPrintf(
            "holdAndMove: refused: commands are \"move A B C\", \"record SECONDS FILE\", \"log SECONDS "
            "FILE\", "
            "\"where\", \"exit\"\n");
      }
    }
    WaitNextTick();
  }
  ShutDown();
  printf("holdAndMove: end\n");
  return 0;
}
