# Simulated time: the simulator's clock and tick sources.
target_sources(ka_sim PRIVATE src/KaSimTime.cpp src/KaSimTickSource.cpp)

# Link this (PRIVATE, executables only) to start a program on simulated time.
ka_backend(ka_sim_time_default)
ka_backend_sources(ka_sim_time_default src/KaSimTimeDefault.cpp)
target_link_libraries(ka_sim_time_default INTERFACE ka_sim)
