# The telemetry ring: a writer and its readers in shared memory.
ka_test(telemetry_ring_test
  SOURCES telemetry/TelemetryRingTest.cpp
  DEPS KaTelemetryWriter KaTelemetryReader)

# The servo runtime on the simulated rig publishing its ticks; this test
# plays the console and the logger on the system's ports.
ka_test(telemetry_runtime_test
  SOURCES telemetry/RuntimeTelemetryTest.cpp
  DEPS arm3 ka_backend_simarm ka_test_processes KaTelemetryReader
  LOCK ports
  TIMEOUT 120)
target_include_directories(telemetry_runtime_test PRIVATE ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR}/tests/runtime)
target_compile_definitions(telemetry_runtime_test PRIVATE KA_SIM_ARM_UNPACED)
