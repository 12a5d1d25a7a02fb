# The platform layer: the port bus seam and the clock seam. Backends:
#   ka_backend_x86  real x86 port instructions (programs for a PC with the boards)
#   ka_backend_sim  the simulated ISA bus (programs built against the simulator, tests)
# A program links exactly one backend; linking both is a link error.
ka_module(ka_platform SOURCES KaPortBus.cpp KaClock.cpp)
