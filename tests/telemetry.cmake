# The telemetry ring: a writer and its readers in shared memory.
ka_test(telemetry_ring_test
  SOURCES telemetry/TelemetryRingTest.cpp
  DEPS KaTelemetryWriter KaTelemetryReader)
