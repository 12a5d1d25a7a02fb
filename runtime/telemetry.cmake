# The telemetry ring: a servo runtime's state, one sample per tick, in shared
# memory (include/runtime/KaTelemetryLayout.h). The runtime writes it; any
# number of processes (armview, tests) read it.
ka_module(KaTelemetryWriter SOURCES KaTelemetryWriter.cpp)
ka_module(KaTelemetryReader SOURCES KaTelemetryReader.cpp)
