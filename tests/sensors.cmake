ka_test(sensors_test
  SOURCES
    sensors/Jr3Test.cpp
    sensors/ATITest.cpp
    sensors/ZebraTest.cpp
    sensors/AccelTest.cpp
    sensors/PortAccessTest.cpp
    sensors/AllocationTest.cpp
    sensors/Jr3PciHostCardTest.cpp
  DEPS
    KaForceSensorJr3ISA KaForceSensorJr3PCI KaForceSensorATI KaForceSensorZebra
    KaAccelSensorJr3PCI ka_backend_sim ka_test_alloc)
