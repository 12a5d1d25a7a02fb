# TRC interface card analog I/O and the encoder drivers.
ka_module(KaDACTRC SOURCES KaDACTRC.cpp DEPS ka_platform)
ka_module(KaADCTRC SOURCES KaADCTRC.cpp DEPS KaUtility ka_platform)
ka_module(KaEncoderIntf SOURCES KaEncoderIntf.cpp)
ka_module(KaEncoderTRC SOURCES KaEncoderTRC.cpp DEPS KaEncoderIntf ka_platform)
ka_module(KaEncoderPC7166 SOURCES KaEncoderPC7166.cpp DEPS KaEncoderIntf ka_platform)
