# Force and acceleration sensors, and the JR3 PCI card access they use.
# The card access lives with the platform layer: the host's card by default,
# the simulated card in programs linked against ka_backend_sim.
ka_module(KaJr3PciCard SOURCES ../platform/KaJr3PciCard.cpp ../platform/KaJr3PciHostCard.cpp)
ka_module(KaForceSensorJr3 SOURCES KaForceSensorJr3.cpp)
ka_module(KaForceSensorJr3ISA SOURCES KaForceSensorJr3ISA.cpp DEPS KaForceSensorJr3 ka_platform)
ka_module(KaForceSensorJr3PCI SOURCES KaForceSensorJr3PCI.cpp DEPS KaForceSensorJr3 KaJr3PciCard)
ka_module(KaForceSensorATI SOURCES KaForceSensorATI.cpp DEPS ka_platform)
ka_module(KaForceSensorZebra SOURCES KaForceSensorZebra.cpp DEPS ka_platform)
ka_module(KaAccelSensorJr3PCI SOURCES KaAccelSensorJr3PCI.cpp DEPS KaForceSensorJr3PCI)
