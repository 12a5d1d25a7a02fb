/*
 * Gives the JR3 code its word access over a pair of ISA ports, one for the address and one for the
 * data. The constructor claims the ports before initialize(), which already talks to the card.
 */
#include "driver/KaForceSensorJr3ISA.h"

#include "platform/KaPortIO.h"

namespace {
const unsigned long kAddressPort = 0x200;
const unsigned long kDataPort = 0x202;
const unsigned long kPortCount = 4;
}  // namespace

KaForceSensorJr3ISA::KaForceSensorJr3ISA() {
  // Without privilege a port instruction would kill the process.
  if (kaIoPrivilege() != 1 || kaMapDeviceIo(kPortCount, kAddressPort) == KA_MAP_DEVICE_FAILED) {
    flag_ = 0;
    return;
  }
  initialize();
}

KaForceSensorJr3ISA::~KaForceSensorJr3ISA() {}

void KaForceSensorJr3ISA::delay() {
  // The volatile counter keeps the compiler from removing this empty loop.
  for (volatile int i = 0; i < 2; i = i + 1) {
  }
}

unsigned short KaForceSensorJr3ISA::readJr3(int address) {
  // Address and data are separate port accesses, so two calls must not interleave.
  kaOut16(kAddressPort, (unsigned short)address);
  delay();
  return kaIn16(kDataPort);
}

void KaForceSensorJr3ISA::writeJr3(int address, int data) {
  kaOut16(kAddressPort, (unsigned short)address);
  delay();
  kaOut16(kDataPort, (unsigned short)(data & 0xFFFF));
}
