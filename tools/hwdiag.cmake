# hwdiag: proves each board, sensor and timer from the command line. Built
# twice from one source: hwdiag for a PC carrying the boards (x86 port
# instructions; it needs raw port access, see the README), hwdiag_sim on the
# simulated bench, where every device is on the simulated bus.
set(_ka_hwdiag_deps
  KaIPBoardTRC KaDACTRC KaADCTRC KaEncoderTRC KaEncoderPC7166
  KaForceSensorATI KaForceSensorZebra KaForceSensorJr3ISA KaForceSensorJr3PCI
  KaAccelSensorJr3PCI KaTimer KaITimer)
if(TARGET ka_backend_x86)
  add_executable(hwdiag hwdiag.cpp)
  target_link_libraries(hwdiag PRIVATE ${_ka_hwdiag_deps} ka_backend_x86)
  install(TARGETS hwdiag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
add_executable(hwdiag_sim hwdiag.cpp)
target_link_libraries(hwdiag_sim PRIVATE ${_ka_hwdiag_deps} ka_backend_simbench)
