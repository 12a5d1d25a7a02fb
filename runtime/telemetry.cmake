# The telemetry ring: a servo runtime's state, one sample per tick, in shared
# memory (include/runtime/KaTelemetryLayout.h). The runtime writes it; any
# number of processes (armview, tests) read it.
ka_module(KaTelemetryWriter SOURCES KaTelemetryWriter.cpp)
ka_module(KaTelemetryReader SOURCES KaTelemetryReader.cpp)
# Each run of the servo runtime publishes its ticks.
target_link_libraries(arm3 PUBLIC KaTelemetryWriter)
