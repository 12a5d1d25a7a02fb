#ifndef KA_JR3_PCI_HOST_CARD_H
#define KA_JR3_PCI_HOST_CARD_H

#include <stdint.h>

#include "platform/KaJr3PciCard.h"

// The JR3 PCI receiver card on the host's PCI bus, under Linux.
//
// On first use it looks through the PCI devices in sysfs for the card's
// vendor and device ids (the device id tells how many sensor inputs it has),
// and maps its data memory (PCI region 0, through the device's resource0
// file; this needs root). Each input's data words sit in a window of their
// own in that region, one 16-bit word in the low half of each 32-bit slot.
// The card's DSP program must already be running (it is loaded outside this
// system); the sensor's words then read as the sensor reports them.
//
// When no card is found or it cannot be mapped, inputCount() is 0, a message
// says why (perror for a failing system call), and reads return 0.
class KaJr3PciHostCard : public KaJr3PciCard {
public:
  // pciDevices: the directory of PCI devices to search (one subdirectory per
  // device, as sysfs presents them).
  explicit KaJr3PciHostCard(const char* pciDevices = "/sys/bus/pci/devices");
  ~KaJr3PciHostCard() override;

  int inputCount() override;
  unsigned short readWord(int input, int address) override;
  void writeWord(int input, int address, unsigned short data) override;

  // The process-wide host card.
  static KaJr3PciHostCard& instance();

private:
  KaJr3PciHostCard(const KaJr3PciHostCard&) = delete;
  KaJr3PciHostCard& operator=(const KaJr3PciHostCard&) = delete;

  void open();
  volatile uint32_t* word(int input, int address) const;

  char devices_[256];
  bool opened_;
  int inputs_;
  void* map_;
  unsigned long mapLength_;
};

#endif
