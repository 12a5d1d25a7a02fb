# Helpers for tests that run the system's programs as processes and talk to
# them, or to a runtime, over the system's ports.
add_library(ka_test_processes STATIC support/Processes.cpp support/Peer.cpp)
target_include_directories(ka_test_processes PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(ka_test_processes PUBLIC KaServerSocket KaDataInput KaDataOutput)

ka_test(test_processes_test
  SOURCES support/ProcessesTest.cpp
  DEPS ka_test_processes)
