# The simulated PUMA 560 and the whole simulated rig.
target_sources(ka_sim PRIVATE
  src/KaSimPuma560.cpp
  src/KaSimArmDynamics.cpp   # the arm's rigid-body dynamics, built from the parameter file
  src/KaSimCholesky.cpp      # the simulator's one solver for its small systems
  src/KaSimRig.cpp
  src/KaSimFault.cpp         # injected faults
  src/KaSimSetup.cpp)        # the run-time set-up (KA_SIM_* variables)
target_link_libraries(ka_sim PUBLIC KaRobot)
# The arm reads its parameters from the source tree while that exists, from
# the installed copy otherwise: puma560.param is the arm eom560 describes,
# puma560-measured.param the arm as published, with Coulomb friction.
set_property(SOURCE src/KaSimPuma560.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  KA_SIM_PUMA_PARAM_FILE="${PROJECT_SOURCE_DIR}/data/puma560.param"
  KA_SIM_PUMA_INSTALLED_PARAM_FILE="${CMAKE_INSTALL_FULL_DATADIR}/kapuma/puma560.param"
  KA_SIM_PUMA_MEASURED_PARAM_FILE="${PROJECT_SOURCE_DIR}/data/puma560-measured.param"
  KA_SIM_PUMA_INSTALLED_MEASURED_PARAM_FILE="${CMAKE_INSTALL_FULL_DATADIR}/kapuma/puma560-measured.param")
install(FILES ${PROJECT_SOURCE_DIR}/data/puma560-measured.param DESTINATION ${KA_INSTALL_DATADIR})

# Link one of these (PRIVATE, executables only, in place of ka_backend_sim) to
# run a program on the simulated arm: the rig is built before main() and its
# bus, JR3 card and simulated time are in use (so link neither ka_backend_sim
# nor ka_sim_time_default with it). The program reaches the rig by kaSimRig(). ka_backend_simarm wires the arm
# to the ServoToGo board, ka_backend_simarm_trc to the TRC card. The program
# reads its set-up (pose, pacing, arm, faults, ...) from KA_SIM_* environment
# variables when it starts (sim/include/sim/KaSimSetup.h); compile
# definitions give it other defaults:
#   target_compile_definitions(prog PRIVATE KA_SIM_ARM_POSE=0,0.3,1.2,0,0,0)
#
# A program built against the installed framework is told where the installed
# parameter file is, wherever the package was installed.
foreach(_ka_simarm ka_backend_simarm ka_backend_simarm_trc)
  ka_backend(${_ka_simarm})
  ka_backend_sources(${_ka_simarm} src/KaSimArmBackend.cpp)
  target_compile_definitions(${_ka_simarm} INTERFACE
    $<INSTALL_INTERFACE:KA_SIM_ARM_PARAM_FILE="$<INSTALL_PREFIX>/${KA_INSTALL_DATADIR}/puma560.param">
    $<INSTALL_INTERFACE:KA_SIM_ARM_MEASURED_PARAM_FILE="$<INSTALL_PREFIX>/${KA_INSTALL_DATADIR}/puma560-measured.param">)
  target_link_libraries(${_ka_simarm} INTERFACE ka_sim)
endforeach()
target_compile_definitions(ka_backend_simarm_trc INTERFACE KA_SIM_ARM_TRC)
