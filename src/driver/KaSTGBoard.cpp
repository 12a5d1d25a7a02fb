#include "driver/KaSTGBoard.h"

#include <math.h>
#include <stdio.h>

#include "KaPuma560Transmission.h"
#include "ServoToGoRegisters.h"
#include "platform/KaPortIO.h"

namespace {

using KaPuma560Transmission::kEncoderCountsPerRev;
using KaPuma560Transmission::kGearRatio;

// Where the arm's board sits: its base address and interrupt line (set on
// the board), and both halves of port C as outputs for the hand.
const unsigned short kBoardIrq = 3;
const unsigned short kBoardBase = 0x2A0;
const unsigned short kHandPortsOutput = KaServoToGoCard::kMaskCLow | KaServoToGoCard::kMaskCHigh;

// The amplifiers behind the ServoToGo board: a motor-side torque tau (N m)
// is commanded as tau * kMotorScale[joint] * kAmplifierScale volts. The two
// factors are this arm's amplifier calibration, joints 1..6.
const float kMotorScale[6] = {-0.08971f, 0.105f, -0.15368f, 0.45082f, 0.51529f, 0.43906f};
const double kAmplifierScale = 0.5;

// Counts are limited to twice the DAC's range before they are converted to
// int; RawDAC then limits them to the range itself.
const double kCountLimit = 8192.0;

const double kMinusTwoPi = -6.283185307179586;

}  // namespace

KaSTGBoard::KaSTGBoard() : flag_(0), failure_(), servo_(new ServoToGo()), enc_() {
  // The board test first, where its ports may be read: a board that is not
  // there is no arm to drive, and the driver's Init would end the program.
  if (kaIoPrivilege() == 1 &&
      kaMapDeviceIo(KaServoToGoCard::kWindowPorts, kBoardBase) != KA_MAP_DEVICE_FAILED &&
      kaMapDeviceIo(KaServoToGoCard::kWindowPorts, kBoardBase + KaServoToGoCard::kUpperWindow) !=
          KA_MAP_DEVICE_FAILED &&
      !servo_->BrdtstOK(kBoardBase)) {
    snprintf(failure_, sizeof(failure_), "no ServoToGo board found at 0x%X (the board test failed)",
             kBoardBase);
    fprintf(stderr, "KaSTGBoard: %s; board not used\n", failure_);
    return;
  }
  // A board refused for want of privilege is no arm to drive: flag_ stays 0.
  if (servo_->Init(kBoardIrq, kBoardBase) != 1) {
    if (kaIoPrivilege() != 1)
      snprintf(failure_, sizeof(failure_), "no I/O privilege for the ServoToGo board at 0x%X", kBoardBase);
    else
      snprintf(failure_, sizeof(failure_), "the ports of the ServoToGo board at 0x%X could not be mapped",
               kBoardBase);
    return;
  }
  servo_->DioDirection(kHandPortsOutput);
  flag_ = 1;
}

KaSTGBoard::~KaSTGBoard() {
  for (unsigned short n = 0; n < 8; n++) servo_->RawDAC(n, 0);
}

void KaSTGBoard::zero() {
  for (unsigned short axis = 0; axis < 6; axis++) servo_->SetEncoderCounts(axis, 0);
}

void KaSTGBoard::jointForce(const float* tau) {
  for (int i = 0; i < 6; i++) {
    double c = tau[i] * kMotorScale[i] * kAmplifierScale * KaServoToGoCard::kDacCountsPerVolt;
    // Limit before converting: a NaN or a huge value has no int, and the
    // processor's answer for it would be a full-scale torque. A NaN torque
    // gives 0 V.
    if (isnan(c))
      c = 0.0;
    else if (c > kCountLimit)
      c = kCountLimit;
    else if (c < -kCountLimit)
      c = -kCountLimit;
    servo_->RawDAC((unsigned short)i, (int)c);
  }
}

float KaSTGBoard::torqueFullScale(int i) {
  if (i < 0 || i >= 6) return 0.0f;
  const double volts =
      (KaServoToGoCard::kDacMaxCode - KaServoToGoCard::kDacZeroCode) / KaServoToGoCard::kDacCountsPerVolt;
  return (float)(volts / fabs(kMotorScale[i] * kAmplifierScale));
}

void KaSTGBoard::readPos(float* q) {
  servo_->EncoderLatch();
  servo_->EncReadAll(enc_);
  for (int i = 0; i < 6; i++)
    q[i] = (float)(enc_[i].count * kMinusTwoPi / kEncoderCountsPerRev[i] / kGearRatio[i]);
}

int KaSTGBoard::handOpen() {
  servo_->HandOpen();
  return 1;
}

int KaSTGBoard::handClose() {
  servo_->HandClose();
  return 1;
}
