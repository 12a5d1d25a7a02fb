# The arm interfaces: the ServoToGo adapter and arm interface, the TRC card
# aggregate and arm interface, the sensors both interfaces hold, and the
# general-size vector and velocity filter the ServoToGo arm interface uses.
ka_module(KaVector SOURCES ../matrix/KaVector.cpp)
ka_module(Filter SOURCES ../utility/Filter.cpp DEPS KaVector)
ka_module(KaArmSensors SOURCES KaArmSensors.cpp
  DEPS KaForceSensorATI KaForceSensorJr3ISA KaForceSensorJr3PCI KaForceSensorZebra KaAccelSensorJr3PCI)
ka_module(KaSTGBoard SOURCES KaSTGBoard.cpp DEPS ServoToGo)
ka_module(KaIPBoardSTG SOURCES KaIPBoardSTG.cpp DEPS KaSTGBoard KaArmSensors Filter KaVector)
ka_module(KaTRCBoard SOURCES KaTRCBoard.cpp DEPS KaEncoderTRC KaADCTRC KaDACTRC ka_platform)
ka_module(KaIPBoardTRC SOURCES KaIPBoardTRC.cpp DEPS KaTRCBoard KaEncoderPC7166 KaArmSensors)
