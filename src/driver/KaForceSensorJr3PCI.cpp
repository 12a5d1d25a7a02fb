#include "driver/KaForceSensorJr3PCI.h"

#include <stdio.h>

#include "platform/KaJr3PciCard.h"

KaForceSensorJr3PCI::KaForceSensorJr3PCI(Channel channel) : card_(kaJr3PciCard()), input_(channel) {
  if (input_ >= card_->inputCount()) {
    printf("KaForceSensorJr3PCI: no input %d on a JR3 PCI card\n", input_);
    flag_ = 0;
    return;
  }
  initialize();
  // A sensor that answers reports its full scales; an empty or dead input
  // reads all zeros and could only ever give zero readings.
  int reported = 0;
  for (int i = 0; i < 6; i++)
    if (fullScale_[i] != 0.0f) reported = 1;
  if (!reported) {
    printf("KaForceSensorJr3PCI: no sensor on input %d of the JR3 PCI card\n", input_);
    flag_ = 0;
  }
}

KaForceSensorJr3PCI::~KaForceSensorJr3PCI() {}

unsigned short KaForceSensorJr3PCI::readJr3(int address) { return card_->readWord(input_, address); }

void KaForceSensorJr3PCI::writeJr3(int address, int data) {
  card_->writeWord(input_, address, (unsigned short)(data & 0xFFFF));
}
