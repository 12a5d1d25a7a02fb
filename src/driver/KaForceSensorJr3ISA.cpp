#include "driver/KaForceSensorJr3ISA.h"

#include "platform/KaPortIO.h"

namespace {
const unsigned long ADDRESS_PORT = 0x200;
const unsigned long DATA_PORT = 0x202;
const unsigned long PORT_COUNT = 4;
}  // namespace

KaForceSensorJr3ISA::KaForceSensorJr3ISA() {
  // Without privilege a port instruction would kill the process.
  if (kaIoPrivilege() != 1 || kaMapDeviceIo(PORT_COUNT, ADDRESS_PORT) == KA_MAP_DEVICE_FAILED) {
    flag_ = 0;
    return;
  }
  initialize();
}

KaForceSensorJr3ISA::~KaForceSensorJr3ISA() {}

void KaForceSensorJr3ISA::delay() {
  for (volatile int i = 0; i < 2; i = i + 1) {
  }
}

unsigned short KaForceSensorJr3ISA::readJr3(int address) {
  kaOut16(ADDRESS_PORT, (unsigned short)address);
  delay();
  return kaIn16(DATA_PORT);
}

void KaForceSensorJr3ISA::writeJr3(int address, int data) {
  kaOut16(ADDRESS_PORT, (unsigned short)address);
  delay();
  kaOut16(DATA_PORT, (unsigned short)(data & 0xFFFF));
}
