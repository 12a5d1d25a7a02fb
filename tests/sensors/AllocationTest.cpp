// The per-tick reading of every sensor allocates nothing.
#include <gtest/gtest.h>

#include <vector>

#include "driver/KaAccelSensorJr3PCI.h"
#include "driver/KaForceSensorATI.h"
#include "driver/KaForceSensorJr3ISA.h"
#include "driver/KaForceSensorJr3PCI.h"
#include "driver/KaForceSensorZebra.h"
#include "platform/KaJr3PciCard.h"
#include "platform/KaPortIO.h"
#include "sim/KaSimATIController.h"
#include "sim/KaSimBus.h"
#include "sim/KaSimJr3ISA.h"
#include "sim/KaSimJr3PciCard.h"
#include "sim/KaSimZebraPorts.h"
#include "support/AllocationCounter.h"

namespace {

// The port-driven sensors share one bus, each card at its own base, while the two PCI sensors use
// pciCard. Both process-wide settings are made before the sensors are constructed, since
// construction already talks to the cards.
TEST(SensorAllocation, ReadingsAllocateNothing) {
  KaSimBus bus;
  KaSimJr3ISA jr3Card;
  KaSimATIController atiCard;
  KaSimZebraPorts zebraPorts;
  KaSimZebraSensor zebraSensor;
  KaSimJr3PciCard pciCard;
  bus.attach(&jr3Card, KaSimJr3ISA::KA_SIM_JR3_ISA_BASE, KaSimJr3ISA::KA_SIM_JR3_ISA_PORTS);
  bus.attach(&atiCard, KaSimATIController::KA_SIM_ATI_BASE, KaSimATIController::KA_SIM_ATI_PORTS);
  bus.attach(&zebraPorts, KaSimZebraPorts::KA_SIM_ZEBRA_BASE, KaSimZebraPorts::KA_SIM_ZEBRA_PORTS);
  zebraPorts.connect(0, &zebraSensor);
  KaPortBus* previous = kaPortBus();
  kaSetPortBus(&bus);
  kaSetJr3PciCard(&pciCard);

  KaForceSensorJr3ISA jr3;
  KaForceSensorJr3PCI jr3pci(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_0);
  KaForceSensorATI ati;
  KaForceSensorZebra zebra(0);
  KaAccelSensorJr3PCI accel;
  // Filled before the count is taken, because the vector itself allocates.
  std::vector<KaDriverIntf*> sensors = {&jr3, &jr3pci, &ati, &zebra, &accel};

  float v[6];
  // From here to the second count nothing may allocate, passing assertions included. The loop
  // makes 50 * 5 = 250 readings through the common interface.
  long before = allocationCount();
  for (int tick = 0; tick < 50; tick++)
    for (KaDriverIntf* s : sensors) ASSERT_EQ(1, s->values(v));
  // Filtered and derivative readings are returned as objects, a path values() does not cover, so
  // they are counted as well.
  const KaJr3Reading forces = jr3.getForces(1);
  const KaJr3Reading derivative = accel.getDerivativeAccel(0);
  (void)forces;
  (void)derivative;
  EXPECT_EQ(before, allocationCount());

  // Put back before the local cards and bus go out of scope, so later tests do not use dead
  // objects.
  kaSetJr3PciCard(&kaSimJr3PciCard());
  kaSetPortBus(previous);
}

}  // namespace
