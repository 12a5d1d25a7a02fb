# The telemetry ring's cost on the servo tick, against the arm interface's
# reads and write on the simulated rig (run by hand).
ka_bench(telemetry_bench SOURCES telemetry/TelemetryBench.cpp
  DEPS KaIPBoardSTG ka_backend_simarm KaTelemetryWriter KaTelemetryReader)
