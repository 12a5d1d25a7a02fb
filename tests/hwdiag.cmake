# The diagnostics program as a process: hwdiag_sim on the simulated bench,
# and the real-backend hwdiag run without raw port access.
ka_test(hwdiag_sim_test
  SOURCES hwdiag/HwdiagSimTest.cpp hwdiag/RunProgram.cpp
  DEPS ka_sim ka_test_processes
  TIMEOUT 180)
add_dependencies(hwdiag_sim_test hwdiag_sim)
target_compile_definitions(hwdiag_sim_test PRIVATE HWDIAG_SIM_PROGRAM="$<TARGET_FILE:hwdiag_sim>")

# The ServoToGo driver under a refused privilege, on a tracing simulated bus;
# the real hwdiag (when this platform builds it) with raw port access dropped.
ka_test(hwdiag_privilege_test
  SOURCES hwdiag/PrivilegeRefusalTest.cpp hwdiag/RunProgram.cpp
  DEPS KaSTGBoard ServoToGo ka_backend_sim ka_test_processes)
if(TARGET hwdiag)
  add_dependencies(hwdiag_privilege_test hwdiag)
  target_compile_definitions(hwdiag_privilege_test PRIVATE HWDIAG_PROGRAM="$<TARGET_FILE:hwdiag>")
endif()
