#include "driver/KaForceSensorATI.h"

#include <stdio.h>
#include <string.h>

#include "platform/KaPortIO.h"

namespace {
const unsigned long ADDRESS_PORT = 0x280;
const unsigned long DATA_PORT = 0x282;
const unsigned long STATUS_PORT = 0x284;
const unsigned long PORT_COUNT = 0x400;
const unsigned short STATUS_DONE = 0x10;

const unsigned short DATA_READY = 0x100;
const unsigned short SECOND_FLAG = 0x101;
const unsigned short COUNTS = 0x102;
const unsigned short REPLY = 0x3FE;
const unsigned short COMMAND = 0x3FF;

const unsigned short READ_SENSOR_INFO = 0x0100;
const int INFO_WORDS = sizeof(KaATISensorInfo) / 2;
}  // namespace

KaForceSensorATI::KaForceSensorATI()
    : KaForceSensorIntf(6, 16), info_(), forceScale_(0.0f), torqueScale_(0.0f) {
  // Without privilege a port instruction would kill the process.
  if (kaIoPrivilege() != 1 || kaMapDeviceIo(PORT_COUNT, ADDRESS_PORT) == KA_MAP_DEVICE_FAILED) {
    flag_ = 0;
    return;
  }

  // A record without counts per force or torque gives no scale either.
  int informed = ReadSensorInfo() && info_.countsPerForce != 0 && info_.countsPerTorque != 0;
  if (informed) {
    forceScale_ = (float)(1.0 / (info_.countsPerForce / 10.0));
    torqueScale_ = (float)(1.0 / (info_.countsPerTorque / 10.0));
  } else {
    info_ = KaATISensorInfo();
    printf("KaForceSensorATI: can't read the sensor information\n");
  }
  flag_ = zero();
  // Without the counts per force and torque no reading has a scale.
  if (!informed) flag_ = 0;
}

KaForceSensorATI::~KaForceSensorATI() = default;

int KaForceSensorATI::SendCommand(unsigned short* command, int count) {
  unsigned short code = command[0];
  kaOut16(ADDRESS_PORT, 0);
  for (int i = 0; i < count; i++) kaOut16(DATA_PORT, command[i]);
  kaOut16(ADDRESS_PORT, REPLY);
  kaIn16(DATA_PORT);
  kaOut16(ADDRESS_PORT, COMMAND);
  kaOut16(DATA_PORT, code);
  int polls = 0;
  while (!(kaIn16(STATUS_PORT) & STATUS_DONE))
    if (++polls >= KA_ATI_COMMAND_POLLS) return 0;
  kaOut16(ADDRESS_PORT, REPLY);
  return kaIn16(DATA_PORT) != 0 ? 1 : 0;
}

void KaForceSensorATI::ReceiveCommand(unsigned short* buffer, int count) {
  kaOut16(ADDRESS_PORT, 0);
  for (int i = 0; i < count; i++) buffer[i] = kaIn16(DATA_PORT);
}

int KaForceSensorATI::ReadSensorInfo() {
  unsigned short command[2] = {READ_SENSOR_INFO, 0x0000};
  info_.cmd_rc = command[0];
  info_.mode = command[1];
  if (SendCommand(command, 2) != 1) return 0;
  unsigned short words[INFO_WORDS];
  ReceiveCommand(words, INFO_WORDS);
  memcpy(&info_, words, sizeof(KaATISensorInfo));
  return 1;
}

int KaForceSensorATI::values(float* v) {
  int polls = 0;
  for (;;) {
    kaOut16(ADDRESS_PORT, DATA_READY);
    if (kaIn16(DATA_PORT) != 0) break;
    if (++polls >= KA_ATI_SAMPLE_POLLS) return 0;
  }
  if (kaIn16(DATA_PORT) != 0) {
    kaOut16(ADDRESS_PORT, SECOND_FLAG);
    kaOut16(DATA_PORT, 0);
  }
  kaOut16(ADDRESS_PORT, COUNTS);
  short c[6];
  for (int i = 0; i < 6; i++) c[i] = (short)kaIn16(DATA_PORT);
  for (int i = 0; i < 3; i++) {
    v[i] = c[i] * forceScale_ - bias_[i];
    v[i + 3] = c[i + 3] * torqueScale_ - bias_[i + 3];
  }
  kaOut16(ADDRESS_PORT, DATA_READY);
  kaOut16(DATA_PORT, 0);
  return 1;
}

float KaForceSensorATI::forceMax() { return (float)info_.maxForce; }

float KaForceSensorATI::torqueMax() { return (float)info_.maxTorque; }

void KaForceSensorATI::display() {
  const KaATISensorInfo& s = info_;
  printf("cmd_rc: %4x\n", s.cmd_rc);
  printf("mode: %d\n", s.mode);
  printf("calibration matrix:\n");
  for (int r = 0; r < 6; r++) {
    for (int c = 0; c < 8; c++) printf("%d ", s.calibration[r][c]);
    printf("\n");
  }
  printf("bias: ");
  for (int i = 0; i < 8; i++) printf("%d ", (int)s.bias[i]);
  const char* labels[] = {"\nMm: ", "\nBm: ", "\nMb: ", "\nBb: "};
  const short* rows[] = {s.Mm, s.Bm, s.Mb, s.Bb};
  for (int k = 0; k < 4; k++) {
    printf("%s", labels[k]);
    for (int i = 0; i < 8; i++) printf("%x ", (unsigned int)(int)rows[k][i]);
  }
  printf("\n");
  printf("number of gages   = %d\n", s.numGages);
  printf("counts per force  = %d\n", s.countsPerForce);
  printf("counts per torque = %d\n", s.countsPerTorque);
  printf("max force         = %d\n", s.maxForce);
  printf("max torque        = %d\n", s.maxTorque);
  printf("max temperature   = %d\n", s.maxTemperature);
  printf("min temperature   = %d\n", s.minTemperature);
  printf("units             = %d\n", s.units);
  printf("serial number     = %d\n", s.serialNumber);
}
