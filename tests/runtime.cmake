# The servo runtime with a recording arm interface, on simulated time, with
# the test as console and logger on the system's ports.
ka_test(runtime_test
  SOURCES runtime/RuntimeTest.cpp runtime/ChannelTest.cpp runtime/FakeArm.cpp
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
