/*
 * Drives a six-axis force sensor through an address port, a data port and a status port. The
 * constructor fetches the sensor's information record with SendCommand() and ReceiveCommand(),
 * derives the two scales from it and then calls zero(). values() waits for a sample, scales its
 * six counts and subtracts bias_. Both waits are bounded by a poll limit, so a silent sensor makes
 * a call fail instead of hanging it.
 */
#include "driver/KaForceSensorATI.h"

#include <stdio.h>
#include <string.h>

#include "platform/KaPortIO.h"

namespace {
const unsigned long kAddressPort = 0x280;
const unsigned long kDataPort = 0x282;
const unsigned long kStatusPort = 0x284;
const unsigned long kPortCount = 0x400;
const unsigned short kStatusDone = 0x10;

const unsigned short kDataReady = 0x100;
const unsigned short kSecondFlag = 0x101;
const unsigned short kCounts = 0x102;
const unsigned short kReply = 0x3FE;
const unsigned short kCommand = 0x3FF;

const unsigned short kReadSensorInfo = 0x0100;
// The record travels as 16-bit words and is copied over the struct as it stands, so the size and
// field order of KaATISensorInfo are part of the protocol.
const int kInfoWords = sizeof(KaATISensorInfo) / 2;
}  // namespace

KaForceSensorATI::KaForceSensorATI()
    : KaForceSensorIntf(6, 16), info_(), forceScale_(0.0f), torqueScale_(0.0f) {
  // Without privilege a port instruction would kill the process.
  if (kaIoPrivilege() != 1 || kaMapDeviceIo(kPortCount, kAddressPort) == KA_MAP_DEVICE_FAILED) {
    flag_ = 0;
    return;
  }

  // A record without counts per force or torque gives no scale either.
  int informed = ReadSensorInfo() && info_.countsPerForce != 0 && info_.countsPerTorque != 0;
  if (informed) {
    // The record holds ten times the counts per unit: 200 means 20 counts per unit, a scale of
    // 0.05.
    forceScale_ = (float)(1.0 / (info_.countsPerForce / 10.0));
    torqueScale_ = (float)(1.0 / (info_.countsPerTorque / 10.0));
  } else {
    // ReadSensorInfo() fills in two fields before it can fail, so the record is cleared to make
    // the limits and display() show zeros.
    info_ = KaATISensorInfo();
    printf("KaForceSensorATI: can't read the sensor information\n");
  }
  flag_ = zero();
  // Without the counts per force and torque no reading has a scale.
  if (!informed) flag_ = 0;
}

KaForceSensorATI::~KaForceSensorATI() = default;

// Writes the command block from address 0; the address is set once, and the card moves it on with
// each data access. The code goes to kCommand last, when its arguments are already in place. The
// result is 1 only if the done bit appears in time and the reply word is nonzero.
int KaForceSensorATI::SendCommand(unsigned short* command, int count) {
  unsigned short code = command[0];
  kaOut16(kAddressPort, 0);
  for (int i = 0; i < count; i++) kaOut16(kDataPort, command[i]);
  kaOut16(kAddressPort, kReply);
  kaIn16(kDataPort);
  kaOut16(kAddressPort, kCommand);
  kaOut16(kDataPort, code);
  int polls = 0;
  while (!(kaIn16(kStatusPort) & kStatusDone))
    if (++polls >= KA_ATI_COMMAND_POLLS) return 0;
  kaOut16(kAddressPort, kReply);
  return kaIn16(kDataPort) != 0 ? 1 : 0;
}

// Reads from address 0, the place the command was written to, so it has to follow a SendCommand()
// that returned 1.
void KaForceSensorATI::ReceiveCommand(unsigned short* buffer, int count) {
  kaOut16(kAddressPort, 0);
  for (int i = 0; i < count; i++) buffer[i] = kaIn16(kDataPort);
}

int KaForceSensorATI::ReadSensorInfo() {
  unsigned short command[2] = {kReadSensorInfo, 0x0000};
  info_.cmd_rc = command[0];
  info_.mode = command[1];
  if (SendCommand(command, 2) != 1) return 0;
  unsigned short words[kInfoWords];
  ReceiveCommand(words, kInfoWords);
  memcpy(&info_, words, sizeof(KaATISensorInfo));
  return 1;
}

int KaForceSensorATI::values(float* v) {
  int polls = 0;
  for (;;) {
    // The address is set again on every pass because the read below moves it on. On a timeout v is
    // left untouched.
    kaOut16(kAddressPort, kDataReady);
    if (kaIn16(kDataPort) != 0) break;
    if (++polls >= KA_ATI_SAMPLE_POLLS) return 0;
  }
  // The address now stands at kSecondFlag, one past kDataReady, so this reads the second flag.
  // Reading it moves the address again, which is why it is set anew before the clear.
  if (kaIn16(kDataPort) != 0) {
    kaOut16(kAddressPort, kSecondFlag);
    kaOut16(kDataPort, 0);
  }
  kaOut16(kAddressPort, kCounts);
  short c[6];
  // The cast restores the sign: 0xFFFF becomes -1 count.
  for (int i = 0; i < 6; i++) c[i] = (short)kaIn16(kDataPort);
  for (int i = 0; i < 3; i++) {
    v[i] = c[i] * forceScale_ - bias_[i];
    v[i + 3] = c[i + 3] * torqueScale_ - bias_[i + 3];
  }
  // The flag is cleared only after all six counts are read, so the next call waits for it to be
  // set again and doesn't return this sample twice.
  kaOut16(kAddressPort, kDataReady);
  kaOut16(kDataPort, 0);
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
  // The rows must stay in the order of the labels above, since one index picks both.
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
