#ifndef KA_FORCE_SENSOR_JR3_PCI_H
#define KA_FORCE_SENSOR_JR3_PCI_H

#include "driver/KaForceSensorJr3.h"

class KaJr3PciCard;

// A JR3 sensor on one input of the JR3 PCI receiver card, reached through the
// card in use (kaJr3PciCard(): the card on the PCI bus, or the simulated card
// in a program built against the simulator).
//
// flag() is 1 when the card is there, has the selected input and a sensor on
// it reports its full scales; otherwise 0 and the object must not be read.
// On success the constructor has zeroed the sensor and read its full scales.
class KaForceSensorJr3PCI : public KaForceSensorJr3 {
public:
  enum Channel {
    KA_JR3_PCI_CHANNEL_0 = 0,  // the wrist force sensor
    KA_JR3_PCI_CHANNEL_1 = 1   // the accelerometer
  };

  explicit KaForceSensorJr3PCI(Channel channel);
  ~KaForceSensorJr3PCI() override;

  unsigned short readJr3(int address) override;
  void writeJr3(int address, int data) override;

private:
  KaJr3PciCard* card_;  // not owned
  int input_;
};

#endif
