// Compiled into every program linked against the simulated backend: the
// simulated JR3 PCI card is the card in use from the start.
#include "platform/KaJr3PciCard.h"
#include "sim/KaSimJr3PciCard.h"

namespace {
struct KaSimJr3PciInstall {
  KaSimJr3PciInstall() { kaSetJr3PciCard(&kaSimJr3PciCard()); }
} install_G;
}  // namespace
