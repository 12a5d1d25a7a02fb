# The example control program, built twice from one source: holdAndMove runs
# the real arm (x86 port instructions), holdAndMove_sim the simulated arm on
# the ServoToGo board, in simulated time paced to the wall clock.
set(_ka_hold_deps arm3 eom560 KaVector6 KaMatlab Threads::Threads)
if(TARGET ka_backend_x86)
  add_executable(holdAndMove holdAndMove.cpp)
  target_link_libraries(holdAndMove PRIVATE ${_ka_hold_deps} ka_backend_x86)
  install(TARGETS holdAndMove RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
add_executable(holdAndMove_sim holdAndMove.cpp)
target_link_libraries(holdAndMove_sim PRIVATE ${_ka_hold_deps} ka_backend_simarm)
