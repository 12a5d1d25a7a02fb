/*
 * Passes word reads and writes to the simulated sensor of the chosen input; an input out of range
 * reads as 0 and ignores writes.
 */
#include "sim/KaSimJr3PciCard.h"

KaSimJr3PciCard::KaSimJr3PciCard(int inputs) : inputs_(inputs), present_(true) {
  // A count outside 0 to KA_SIM_JR3_PCI_INPUTS is moved to the nearer limit.
  if (inputs_ < 0) inputs_ = 0;
  if (inputs_ > KA_SIM_JR3_PCI_INPUTS) inputs_ = KA_SIM_JR3_PCI_INPUTS;
  static const short accelerometer[6] = {50, 50, 50, 500, 500, 500};
  sensors_[1].setFullScales(accelerometer);
}

unsigned short KaSimJr3PciCard::readWord(int input, int address) {
  if (input < 0 || input >= inputCount()) return 0;
  return sensors_[input].read(address);
}

void KaSimJr3PciCard::writeWord(int input, int address, unsigned short data) {
  if (input < 0 || input >= inputCount()) return;
  sensors_[input].write(address, data);
}

KaSimJr3PciCard& kaSimJr3PciCard() {
  static KaSimJr3PciCard card;
  return card;
}
