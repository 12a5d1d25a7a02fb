#include "driver/KaForceSensorJr3ISA.h"

#include "platform/KaPortIO.h"

namespace {
const unsigned long ADDRESS_PORT = 0x200;
const unsigned long DATA_PORT = 0x202;
const unsigned long PORT_COUNT = 4;
}  // namespace

KaForceSensorJr3ISA::KaForceSensorJr3ISA() {
  kaIoPrivilege();
  kaMapDeviceIo(PORT_COUNT, ADDRESS_PORT);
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
