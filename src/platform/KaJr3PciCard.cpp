/*
 * Holds the JR3 card the program uses, falling back to the host's card when none is set.
 */
#include "platform/KaJr3PciCard.h"

#include "platform/KaJr3PciHostCard.h"

namespace {
KaJr3PciCard* card_G = nullptr;  // constant-initialised: safe before main()
}

void kaSetJr3PciCard(KaJr3PciCard* card) { card_G = card; }

KaJr3PciCard* kaJr3PciCard() {
  if (card_G == nullptr) card_G = &KaJr3PciHostCard::instance();
  return card_G;
}
