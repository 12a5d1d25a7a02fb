# The servo runtime with a recording arm interface, on simulated time, with
# the test as console and logger on the system's ports.
ka_test(runtime_test
  SOURCES runtime/RuntimeTest.cpp runtime/ChannelTest.cpp runtime/SafetyTest.cpp runtime/FakeArm.cpp
  DEPS arm3 ka_backend_sim ka_test_processes ka_test_alloc
  LOCK ports
  TIMEOUT 120)
target_include_directories(runtime_test PRIVATE ${CMAKE_SOURCE_DIR}/runtime)

# The runtime on the simulated rig: the real arm interface on the simulated
# ServoToGo board and PUMA 560.
ka_test(runtime_rig_test
  SOURCES runtime/RigTest.cpp
  DEPS arm3 ka_backend_simarm ka_test_processes
  LOCK ports
  TIMEOUT 120)
target_compile_definitions(runtime_rig_test PRIVATE KA_SIM_ARM_UNPACED)

# The gather bookkeeping and the runtime's texts, without sockets.
ka_test(runtime_parts_test
  SOURCES runtime/GatherQueueTest.cpp runtime/TextsTest.cpp
  DEPS arm3 ka_backend_sim)
target_include_directories(runtime_parts_test PRIVATE ${CMAKE_SOURCE_DIR}/runtime)

# A control program on the simulated rig whose DAC outputs outlive it, and the
# tests that run it as a process on the system's ports.
add_executable(runtime_rig_probe runtime/RigProbe.cpp)
target_link_libraries(runtime_rig_probe PRIVATE arm3 ka_backend_simarm)
ka_test(runtime_process_test
  SOURCES runtime/ProcessTest.cpp
  DEPS ka_test_processes
  LOCK ports
  TIMEOUT 300)
add_dependencies(runtime_process_test runtime_rig_probe holdAndMove_sim)
target_compile_definitions(runtime_process_test PRIVATE
  PROBE_PROGRAM="$<TARGET_FILE:runtime_rig_probe>"
  HOLD_PROGRAM="$<TARGET_FILE:holdAndMove_sim>")
