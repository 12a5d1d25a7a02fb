#ifndef KA_STG_BOARD_H
#define KA_STG_BOARD_H

#include <memory>

#include "driver/ServoToGo.h"

// The motor side of the PUMA 560 on one ServoToGo board at base address
// 0x2A0, interrupt line 3: encoder counts per motor revolution and gear
// ratios (the arm's transmission), amplifier scale and DAC scaling. Axis i of the board drives joint i + 1
// (i = 0..5); axes 6 and 7 are unused and held at 0 V.
//
// Arrays are the caller's, six floats, element 0 for joint 1. Angles come
// out as motor angles divided by the gear ratio (radians, before the wrist
// coupling is taken out); torques go in as motor-side torques in
// newton-metres after the wrist transform.
//
// Every object keeps its own scratch state, so two boards never disturb each
// other. Not thread-safe.
class KaSTGBoard {
public:
  // Creates and initialises the board driver, makes both halves of port C
  // outputs (the hand). flag() is 1, or 0 when the board's I/O privilege or
  // port windows were refused (no port touched) or no board answers the
  // board test at its address (only the test's reads made); failure() then
  // says which, as a phrase for a message.
  KaSTGBoard();
  // Sets all eight DACs to count 0 (0 V), then destroys the driver.
  ~KaSTGBoard();

  // Loads count 0 into the counters of axes 0..5: the present pose reads as
  // angle 0 on every joint.
  void zero();
  // Writes tau[i] * motorScale[i] * 0.5 V (the amplifier's scale) at 409.6
  // counts per volt, truncated toward zero, to DAC i; the counts are limited
  // to -4095..+4096 (+-10 V), and a NaN torque gives 0 V.
  void jointForce(const float* tau);
  // The motor-side torque (N m) of axis i (0..5) at the DAC's full scale,
  // 4095 counts (9.9976 V, the smaller of its two sides).
  static float torqueFullScale(int i);
  // Latches and reads the counters: q[i] = count * -2 pi /
  // (encoder counts per motor revolution[i]) / (gear ratio[i]).
  void readPos(float* q);
  // Drive the pneumatic hand; 1.
  int handOpen();
  int handClose();

  int flag() const { return flag_; }
  const char* failure() const { return failure_; }  // "" when flag() is 1
  ServoToGo* servo() { return servo_.get(); }

private:
  KaSTGBoard(const KaSTGBoard&) = delete;
  KaSTGBoard& operator=(const KaSTGBoard&) = delete;

  int flag_;
  char failure_[96];
  std::unique_ptr<ServoToGo> servo_;
  STG_LONGBYTE enc_[8];  // the counts of the last position read, eight axes
};

#endif
