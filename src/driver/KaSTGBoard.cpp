#include "driver/KaSTGBoard.h"

#include <math.h>

const int KaSTGBoard::encoderCountPerRev[6] = {1000, 800, 1000, 1000, 1000, 1000};
const float KaSTGBoard::gearRatio_[6] = {-62.61f, 107.36f, -53.69f, 76.01f, 71.91f, 76.73f};
const float KaSTGBoard::motorScale_[6] = {-0.08971f, 0.105f, -0.15368f, 0.45082f, 0.51529f, 0.43906f};

STG_LONGBYTE KaSTGBoard::enc[8];
int KaSTGBoard::counts = 0;

KaSTGBoard::KaSTGBoard() : flag_(0), servo_(0) {
  servo_ = new ServoToGo();
  // A board refused for want of privilege is no arm to drive: flag_ stays 0.
  if (servo_->Init(3, 0x2A0) != 1) return;
  servo_->DioDirection(0x0C);
  flag_ = 1;
}

KaSTGBoard::~KaSTGBoard() {
  for (unsigned short n = 0; n < 8; n++) servo_->RawDAC(n, 0);
  delete servo_;
}

void KaSTGBoard::zero() {
  for (unsigned short axis = 0; axis < 6; axis++) servo_->SetEncoderCounts(axis, 0);
}

void KaSTGBoard::jointForce(const float* tau) {
  for (int i = 0; i < 6; i++) {
    double c = tau[i] * motorScale_[i] * 0.5 * 409.6;
    // Limit before converting: a NaN or a huge value has no int, and the
    // processor's answer for it would be a full-scale torque. A NaN torque
    // gives 0 V.
    if (isnan(c))
      c = 0.0;
    else if (c > 8192.0)
      c = 8192.0;
    else if (c < -8192.0)
      c = -8192.0;
    counts = (int)c;
    servo_->RawDAC((unsigned short)i, counts);
  }
}

void KaSTGBoard::readPos(float* q) {
  servo_->EncoderLatch();
  servo_->EncReadAll(enc);
  for (int i = 0; i < 6; i++)
    q[i] = (float)(enc[i].count * -6.283185307179586 / encoderCountPerRev[i] / gearRatio_[i]);
}

int KaSTGBoard::handOpen() {
  servo_->HandOpen();
  return 1;
}

int KaSTGBoard::handClose() {
  servo_->HandClose();
  return 1;
}
