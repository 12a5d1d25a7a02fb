# Simulated force and acceleration sensors: the JR3 ISA receiver and PCI card,
# the ATI controller, the Zebra interface ports.
target_sources(ka_sim PRIVATE
  src/KaSimJr3Sensor.cpp
  src/KaSimJr3ISA.cpp
  src/KaSimJr3PciCard.cpp
  src/KaSimATIController.cpp
  src/KaSimZebraSensor.cpp
  src/KaSimZebraPorts.cpp)
target_link_libraries(ka_sim PUBLIC KaJr3PciCard)
# The simulated JR3 PCI card is the card in use in every simulated program.
ka_backend_sources(ka_backend_sim src/KaSimJr3PciDefault.cpp)
