# TRC analog I/O and encoder drivers against the simulated TRC and PC7166 cards.
ka_test(trc_test
  SOURCES trc/DACTRCTest.cpp trc/ADCTRCTest.cpp trc/EncoderIntfTest.cpp trc/EncoderTRCTest.cpp
          trc/EncoderPC7166Test.cpp trc/DriverStartTest.cpp trc/SimCardsTest.cpp
  DEPS KaDACTRC KaADCTRC KaEncoderTRC KaEncoderPC7166 ka_sim ka_backend_sim)
