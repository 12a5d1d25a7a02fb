// Sensors on ISA ports must not touch a port without I/O privilege: on the
// real bus the first port instruction would kill the process.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "driver/KaForceSensorATI.h"
#include "driver/KaForceSensorJr3ISA.h"
#include "driver/KaForceSensorZebra.h"
#include "platform/KaPortIO.h"
#include "sim/KaSimBus.h"

namespace {

int refuse() { return 0; }
int grant() { return 1; }
unsigned long mapFails(unsigned long, unsigned long) { return KA_MAP_DEVICE_FAILED; }
unsigned long mapWorks(unsigned long, unsigned long base) { return base; }

TEST(SensorPortAccess, NoPrivilegeOrMappingMeansNoPortAccessAndAnUnusableSensor) {
  const KaPortAccessHooks noPrivilege = {refuse, mapWorks};
  const KaPortAccessHooks noMapping = {grant, mapFails};
  const struct Sensor {
    const char* name;
    std::function<KaForceSensorIntf*()> make;
  } sensors[] = {
      {"JR3 ISA", [] { return new KaForceSensorJr3ISA(); }},
      {"ATI", [] { return new KaForceSensorATI(); }},
      {"Zebra 2", [] { return new KaForceSensorZebra(2); }},
  };
  KaSimBus bus;
  KaPortBus* previous = kaPortBus();
  kaSetPortBus(&bus);
  kaDefaultPortBus();  // the backend's own hooks, if any, are in place first
  bus.traceOn();
  for (const KaPortAccessHooks* hooks : {&noPrivilege, &noMapping})
    for (const Sensor& s : sensors) {
      kaSetPortAccessHooks(hooks);
      bus.clearTrace();
      std::unique_ptr<KaForceSensorIntf> sensor(s.make());
      EXPECT_EQ(0, sensor->flag()) << s.name;
      EXPECT_TRUE(bus.trace().empty()) << s.name << "\n" << kaSimTraceText(bus.trace());
    }
  kaSetPortAccessHooks(nullptr);
  kaSetPortBus(previous);
}

}  // namespace
