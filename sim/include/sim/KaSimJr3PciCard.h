#ifndef KA_SIM_JR3_PCI_CARD_H
#define KA_SIM_JR3_PCI_CARD_H

#include "platform/KaJr3PciCard.h"
#include "sim/KaSimJr3Sensor.h"

// The simulated JR3 PCI receiver card: up to two sensor inputs, input 0 with
// the wrist force sensor (full scales 200, 200, 400 N and 20, 20, 20 N·m),
// input 1 with the accelerometer (full scales 50, 50, 50 m/s^2 and 500, 500,
// 500 rad/s^2). A card built with fewer inputs shows how the driver behaves
// on a smaller card (0: no card at all).
//
// Programs linked against the simulated backend use kaSimJr3PciCard() as the
// card in use from the start; a test may install a card of its own with
// kaSetJr3PciCard() (and put kaSimJr3PciCard() back afterwards).
class KaSimJr3PciCard : public KaJr3PciCard {
public:
  enum { KA_SIM_JR3_PCI_INPUTS = 2 };

  explicit KaSimJr3PciCard(int inputs = KA_SIM_JR3_PCI_INPUTS);

  // The sensor on an input (0 or 1), whatever the card's input count.
  KaSimJr3Sensor& input(int i) { return sensors_[i]; }

  // Fault: the card is gone from the bus (0 inputs, words read 0).
  void setPresent(bool present) { present_ = present; }
  bool present() const { return present_; }

  int inputCount() override { return present_ ? inputs_ : 0; }
  unsigned short readWord(int input, int address) override;
  void writeWord(int input, int address, unsigned short data) override;

private:
  int inputs_;
  bool present_;
  KaSimJr3Sensor sensors_[KA_SIM_JR3_PCI_INPUTS];
};

// The process-wide simulated card.
KaSimJr3PciCard& kaSimJr3PciCard();

#endif
