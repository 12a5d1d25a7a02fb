# TRC analog I/O and encoder drivers against the simulated TRC and PC7166 cards.
set(_trc_sources trc/DACTRCTest.cpp trc/EncoderIntfTest.cpp trc/EncoderTRCTest.cpp trc/EncoderPC7166Test.cpp)
set(_trc_deps KaDACTRC KaEncoderTRC KaEncoderPC7166)
if(TARGET KaADCTRC)
  list(APPEND _trc_sources trc/ADCTRCTest.cpp trc/DriverStartTest.cpp trc/SimCardsTest.cpp)
  list(APPEND _trc_deps KaADCTRC)
endif()
ka_test(trc_test SOURCES ${_trc_sources} DEPS ${_trc_deps} ka_sim ka_backend_sim)
