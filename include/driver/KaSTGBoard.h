#ifndef KA_STG_BOARD_H
#define KA_STG_BOARD_H

#include "driver/ServoToGo.h"

// The motor side of the PUMA 560 on one ServoToGo board at base address
// 0x2A0, interrupt line 3: encoder counts per motor revolution, gear ratios,
// amplifier scale and DAC scaling. Axis i of the board drives joint i + 1
// (i = 0..5); axes 6 and 7 are unused and held at 0 V.
//
// Arrays are the caller's, six floats, element 0 for joint 1. Angles come
// out as motor angles divided by the gear ratio (radians, before the wrist
// coupling is taken out); torques go in as motor-side torques in
// newton-metres after the wrist transform.
//
// The count buffer `enc` and the last DAC count `counts` are shared by every
// instance: one board object at a time. Not thread-safe.
class KaSTGBoard {
public:
  static const int encoderCountPerRev[6];
  static const float gearRatio_[6];
  static const float motorScale_[6];

  // Scratch of the last position read (eight axes) and of the last DAC count
  // computed by jointForce.
  static STG_LONGBYTE enc[8];
  static int counts;

  // Creates and initialises the board driver, makes both halves of port C
  // outputs (the hand). flag_ is 1, or 0 when the board's I/O privilege or
  // port windows were refused (no port touched).
  KaSTGBoard();
  // Sets all eight DACs to count 0 (0 V), then destroys the driver.
  ~KaSTGBoard();

  // Loads count 0 into the counters of axes 0..5: the present pose reads as
  // angle 0 on every joint.
  void zero();
  // Writes tau[i] * motorScale_[i] * 0.5 * 409.6 counts, truncated toward
  // zero, to DAC i; the counts are limited to -4095..+4096 (+-10 V), and a
  // NaN torque gives 0 V.
  void jointForce(const float* tau);
  // Latches and reads the counters: q[i] = count * -2 pi /
  // encoderCountPerRev[i] / gearRatio_[i].
  void readPos(float* q);
  // Drive the pneumatic hand; 1.
  int handOpen();
  int handClose();

  int flag() const { return flag_; }
  ServoToGo* servo() { return servo_; }

  int flag_;
  ServoToGo* servo_;  // owned

private:
  KaSTGBoard(const KaSTGBoard&) = delete;
  KaSTGBoard& operator=(const KaSTGBoard&) = delete;
};

#endif
