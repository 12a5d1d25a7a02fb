#ifndef KA_FULL_SCALE_TORQUE_H
#define KA_FULL_SCALE_TORQUE_H

// The largest joint torque, N m, that any arm board this framework drives can
// command on any joint of the PUMA 560: its DAC at full scale (10 V) through
// the amplifier calibration of that board's arm interface. A parameter file
// whose friction is above it describes an arm the motors could not move, and a
// recorded torque beyond it was never delivered (the DAC clips it).
//
// Where it comes from (joints 1..6; on joints 1 to 3 the motor-side torque is
// the joint torque, the wrist coupling acting on joints 4 to 6 only):
//   ServoToGo board (KaSTGBoard): volts = motor-side torque * kMotorScale *
//     0.5, kMotorScale = 0.08971, 0.105, 0.15368, 0.45082, 0.51529, 0.43906
//     V per N m; 10 V is 222.9, 190.5, 130.1, 44.4, 38.8, 45.6 N m.
//   TRC card (KaIPBoardTRC): volts = motor-side torque * 0.09147703,
//     0.0533474, 0.1066749, 0.4932945, 0.52142, 0.4886656; 10 V is 109.3,
//     187.5, 93.7, 20.3, 19.2, 20.5 N m.
// The largest is joint 1 on the ServoToGo board, 10 / (0.08971 * 0.5) =
// 222.94 N m, here rounded up to a whole newton-metre. The simulated rig's
// amplifiers (sim/src/KaSimRig.cpp) give the same at 10 V: 0.3560782 N m of
// shaft torque per volt through the gear ratio 62.61.
constexpr float KA_FULL_SCALE_JOINT_TORQUE = 223.0f;

#endif
