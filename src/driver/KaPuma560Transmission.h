#ifndef KA_PUMA560_TRANSMISSION_H
#define KA_PUMA560_TRANSMISSION_H

// The PUMA 560's transmission between its six motors and its six joints, the
// one home of these numbers for every arm interface (ServoToGo and TRC).
// Private to the drivers. Element k is joint k + 1.
//
// A joint angle is read as
//   q[k] = motor angle[k] / kGearRatio[k],   k = 0..5,
//   q[4] -= kWristC45 * q[3],
//   q[5] -= kWristC46 * q[3] + kWristC56 * q[4]   (with the new q[4]),
// and a joint torque goes to the motors through the transpose of the same
// coupling:
//   tau[3] -= kWristC45 * tau[4] - kWristC46t * tau[5],
//   tau[4] -= kWristC56 * tau[5],
// both right-hand sides from the torques before the change.
//
// The simulated arm keeps its own copy of its transmission on purpose: a
// wrong ratio or coupling here then shows up against an independent model,
// instead of being copied into it.
//
// The source this file cites:
//   [AKB] B. Armstrong, O. Khatib, J. Burdick, "The explicit dynamic model
//         and inertial parameters of the PUMA 560 arm", IEEE ICRA 1986
//         (motor inertias and gear ratios of the six joints).
namespace KaPuma560Transmission {

constexpr int kJoints = 6;

// Motor revolutions per joint revolution, signed. These are the ratios this
// arm's drivers have always used; [AKB] publishes -62.6111, 107.815,
// -53.7063, 76.0364, 71.923, 76.686, within 0.5 % of them (joint 2 differs
// most).
constexpr float kGearRatio[kJoints] = {-62.61f, 107.36f, -53.69f, 76.01f, 71.91f, 76.73f};

// Encoder counts per motor revolution of the arm's motor encoders, as both
// the ServoToGo and the TRC counters see them.
constexpr int kEncoderCountsPerRev[kJoints] = {1000, 800, 1000, 1000, 1000, 1000};

// Wrist coupling: the motors of joints 5 and 6 turn with joint 4, and the
// motor of joint 6 with joint 5. The values are those the arm's drivers
// have always used, in double precision: kWristC45 and kWristC46 are 1 / 71.923
// and -1 / 76.686 (the reciprocals of [AKB]'s joint-5 and joint-6 gear ratios)
// cut to six figures, and kWristC56 is 13 / 72 to six figures.
constexpr double kWristC45 = 0.0139037;
constexpr double kWristC46 = -0.0130401;
constexpr double kWristC56 = 0.180556;
constexpr double kWristC46t = 0.0155504964572;  // kWristC45 * kWristC56 - kWristC46

}  // namespace KaPuma560Transmission

#endif
