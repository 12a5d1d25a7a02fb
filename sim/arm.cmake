# The simulated PUMA 560 and the whole simulated rig.
target_sources(ka_sim PRIVATE src/KaSimPuma560.cpp src/KaSimRig.cpp)
target_link_libraries(ka_sim PUBLIC KaRobot)
set_source_files_properties(src/KaSimPuma560.cpp PROPERTIES
  COMPILE_DEFINITIONS KA_SIM_PUMA_PARAM_FILE="${PROJECT_SOURCE_DIR}/data/puma560.param")

# Link one of these (PRIVATE, executables only, in place of ka_backend_sim) to
# run a program on the simulated arm: the rig is built before main() and its
# bus, JR3 card and simulated time are in use (so link neither ka_backend_sim
# nor ka_sim_time_default with it). The program reaches the rig by kaSimRig(). ka_backend_simarm wires the arm
# to the ServoToGo board, ka_backend_simarm_trc to the TRC card. A start pose:
#   target_compile_definitions(prog PRIVATE KA_SIM_ARM_POSE=0,0.3,1.2,0,0,0)
add_library(ka_backend_simarm INTERFACE)
target_sources(ka_backend_simarm INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src/KaSimArmBackend.cpp)
target_link_libraries(ka_backend_simarm INTERFACE ka_sim)

add_library(ka_backend_simarm_trc INTERFACE)
target_sources(ka_backend_simarm_trc INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src/KaSimArmBackend.cpp)
target_compile_definitions(ka_backend_simarm_trc INTERFACE KA_SIM_ARM_TRC)
target_link_libraries(ka_backend_simarm_trc INTERFACE ka_sim)
