#ifndef KA_JR3_PCI_CARD_H
#define KA_JR3_PCI_CARD_H

// The seam between the JR3 PCI sensor driver and its receiver card.
//
// The card carries one or more sensor inputs; each input has its own data
// memory of 16-bit words at the word addresses the JR3 driver uses. The driver
// reaches a word only through the card in use, kaJr3PciCard():
//   - by default, the card found on the host's PCI bus (KaJr3PciHostCard),
//     whose data memory is mapped into the process;
//   - in a program linked against the simulated backend (ka_backend_sim), the
//     simulated card, installed before main() runs;
//   - any card a program or test installs with kaSetJr3PciCard().
// The driver does not change.
class KaJr3PciCard {
public:
  virtual ~KaJr3PciCard() {}
  // Number of sensor inputs the card offers; 0 when there is no usable card.
  // The first call may look for the card and map it.
  virtual int inputCount() = 0;
  // One data word of input `input` (0 .. inputCount()-1).
  virtual unsigned short readWord(int input, int address) = 0;
  virtual void writeWord(int input, int address, unsigned short data) = 0;
};

void kaSetJr3PciCard(KaJr3PciCard* card);  // nullptr puts the host's card back
KaJr3PciCard* kaJr3PciCard();              // the card in use

#endif
