/*
 * Samples six signals of one of three force sensors through parallel ports and turns them into
 * forces and torques with a 6 by 6 calibration matrix. InitPorts() fills per-sensor tables of
 * ports, masks and shifts, and value() looks everything up there by sensorNum_, so it has to run
 * before the first sample. values() takes all six signals, applies the matrix and subtracts bias_.
 */
#include "driver/KaForceSensorZebra.h"

#include <assert.h>
#include <stdio.h>

#include "driver/KaIPBoardIntf.h"  // the sensor numbers, which are force-sensor ids
#include "platform/KaPortIO.h"

namespace {

const unsigned long kFirstPort = 0xFF90;
const unsigned long kPortCount = 0x100;

const float maxForce_G[3] = {180.0f, 180.0f, 180.0f};
const float maxTorque_G[3] = {2.5f, 2.5f, 4.0f};

// Row r gives output r (Fx, Fy, Fz, Mx, My, Mz); column c multiplies signal c.
#define KA_ZEBRA_CALIBRATION                                          \
  {                                                                   \
    {-1.7784f, -1.0971f, 3.8723f, 26.2445f, 0.7026f, -27.9429f},      \
        {-0.5493f, -31.726f, 1.3351f, 16.3219f, 1.1705f, 15.4353f},   \
        {-16.6844f, 0.9761f, -21.4195f, 1.4956f, -20.8422f, 0.3404f}, \
        {0.0047f, -0.4421f, -0.4749f, 0.2526f, 0.4806f, 0.2106f},     \
        {0.4534f, -0.022f, -0.2898f, -0.2785f, -0.2582f, 0.3539f}, {  \
      -0.0041f, -0.4082f, -0.0283f, -0.3738f, -0.0224f, -0.3718f      \
    }                                                                 \
  }
const float calibrationMatrix_G[3][6][6] = {KA_ZEBRA_CALIBRATION, KA_ZEBRA_CALIBRATION, KA_ZEBRA_CALIBRATION};
#undef KA_ZEBRA_CALIBRATION

void spin(int iterations) {
  // The volatile counter keeps the loop from being optimised away. The time it takes depends on
  // the processor's speed.
  for (volatile int i = 0; i < iterations; i = i + 1) {
  }
}

}  // namespace

KaForceSensorZebra::KaForceSensorZebra(int sensorNum)
    : KaForceSensorIntf(6, 10),
      sensorNum_(0),
      lowPort_(),
      highPort_(),
      selectPort_(),
      pulseBit_(),
      selectShift_(),
      lowMask_(),
      highMask_(),
      highShift_(),
      lowShift_() {
  // The number is used directly as an index into three-entry tables, so the accepted ids have to
  // be 0, 1 and 2.
  assert(sensorNum==KA_ZEBRA_SENSOR_0 || sensorNum==KA_ZEBRA_SENSOR_1 || sensorNum==KA_ZEBRA_SENSOR_2);
  sensorNum_ = sensorNum;
  // Without privilege a port instruction would kill the process.
  if (kaIoPrivilege() != 1 || kaMapDeviceIo(kPortCount, kFirstPort) == KA_MAP_DEVICE_FAILED) {
    flag_ = 0;
    return;
  }
  // The port tables are still all zero here and must be filled before zero() runs.
  Initialize();
  flag_ = zero();
}

KaForceSensorZebra::~KaForceSensorZebra() {}

void KaForceSensorZebra::Initialize() { InitPorts(); }

void KaForceSensorZebra::InitPorts() {
  kaOut8(0xFF93, 0x9A);
  kaOut8(0xFF97, 0x98);
  // These are the select ports; writing 0 starts them with the pulse bits low.
  kaOut8(0xFF92, 0x00);
  kaOut8(0xFF96, 0x00);

  static const int low[3] = {0xFF90, 0xFF94, 0xFF91};
  // Sensor 2 shares 0xFF91 with sensor 0 and 0xFF95 with sensor 1. The masks below keep them
  // apart: 0x03 against 0xFC on the first, 0x03 against 0x3C on the second.
  static const int high[3] = {0xFF91, 0xFF95, 0xFF95};
  static const int select[3] = {0xFF92, 0xFF96, 0xFF92};
  static const int pulse[3] = {0x08, 0x08, 0x80};
  static const int selShift[3] = {0, 0, 4};
  static const int lowMask[3] = {0xFF, 0xFF, 0xFC};
  static const int highMask[3] = {0x03, 0x03, 0x3C};
  // Sensor 2 brings its four high bits in on bits 2..5 of 0xFF95: they are
  // bits 6..9 of the sample, after its six low bits from 0xFF91.
  static const int highShift[3] = {8, 8, 4};
  static const int lowShift[3] = {0, 0, 2};
  for (int s = 0; s < 3; s++) {
    lowPort_[s] = low[s];
    highPort_[s] = high[s];
    selectPort_[s] = select[s];
    pulseBit_[s] = pulse[s];
    selectShift_[s] = selShift[s];
    lowMask_[s] = lowMask[s];
    highMask_[s] = highMask[s];
    highShift_[s] = highShift[s];
    lowShift_[s] = lowShift[s];
  }
}

int KaForceSensorZebra::value(int channel, float& out) {
  if ((unsigned int)channel > 5) return 0;
  int s = sensorNum_;
  // The channel number goes out inverted in three bits: channel 2 gives 5, which is 0x05 for
  // sensor 0 and 0x50 for sensor 2.
  int code = ((~channel) & 0x7) << selectShift_[s];
  // The write replaces the whole byte, and sensors 0 and 2 share this port, so their samples must
  // not overlap in time.
  kaOut8(selectPort_[s], (unsigned char)code);
  spin(1000);
  // Raises the pulse bit with the select code held steady, after a pause for the selection to
  // settle. The long wait after the pulse has to pass before the sample is read.
  kaOut8(selectPort_[s], (unsigned char)(code | pulseBit_[s]));
  spin(10);
  kaOut8(selectPort_[s], (unsigned char)code);
  spin(10000);
  int high = kaIn8(highPort_[s]) & highMask_[s];
  int low = kaIn8(lowPort_[s]) & lowMask_[s];
  // For sensor 0, high bits 0x02 and low byte 0x80 give 512 + 128 = 640. For sensor 2, 0x20 << 4
  // and 0x80 >> 2 give 512 + 32 = 544.
  int raw = (high << highShift_[s]) | (low >> lowShift_[s]);
  // Maps the ten-bit sample to a signed signal with its slope reversed: 0 gives 5.0, 512 gives 0
  // and 640 gives -1.25.
  out = (float)((raw - 512) * -0.009765625);
  return 1;
}

int KaForceSensorZebra::values(float* v) {
  float signal[6];
  // Each output mixes all six signals, so they are all sampled before the matrix is applied. The
  // result can be ignored because channels 0 to 5 are in range.
  for (int c = 0; c < 6; c++) value(c, signal[c]);
  const float(*m)[6] = calibrationMatrix_G[sensorNum_];
  for (int r = 0; r < 6; r++) {
    float force = 0.0f;
    for (int c = 0; c < 6; c++) force = force + m[r][c] * signal[c];
    // The bias is in output units, not signal units, so it comes off after the matrix.
    v[r] = force - bias_[r];
  }
  return 1;
}

float KaForceSensorZebra::forceMax() { return maxForce_G[sensorNum_]; }

float KaForceSensorZebra::torqueMax() { return maxTorque_G[sensorNum_]; }

void KaForceSensorZebra::display() {
  // Shows the matrix and limits of this object's own sensor, the same ones values() and the limit
  // methods use.
  const float(*m)[6] = calibrationMatrix_G[sensorNum_];
  printf("calibration matrix:\n");
  for (int r = 0; r < 6; r++) {
    for (int c = 0; c < 6; c++) printf("%f ", m[r][c]);
    printf("\n");
  }
  printf("bias: ");
  for (int i = 0; i < 6; i++) printf("%f ", bias_[i]);
  printf("\n");
  printf("max force         = %f\n", maxForce_G[sensorNum_]);
  printf("max torque        = %f\n", maxTorque_G[sensorNum_]);
}
