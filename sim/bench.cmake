# The simulated test bench of the diagnostics program: the TRC-wired rig with
# every sensor the program can build on the bus at its default address.
target_sources(ka_sim PRIVATE src/KaSimBench.cpp)

# Link this (PRIVATE, executables only, in place of ka_backend_sim) to run a
# program on the simulated bench: it is built before main() and its bus, JR3
# card and simulated time are in use. Set up through the KA_SIM_* variables of
# every simulated program and the bench's KA_BENCH_* (see
# src/KaSimBenchBackend.cpp).
ka_backend(ka_backend_simbench)
ka_backend_sources(ka_backend_simbench src/KaSimBenchBackend.cpp)
target_link_libraries(ka_backend_simbench INTERFACE ka_sim)
