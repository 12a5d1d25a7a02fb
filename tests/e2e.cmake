# gather, the example control program on the simulated arm and user, as
# processes on the system's ports.
ka_test(e2e_main_job_test
  SOURCES e2e/MainJobTest.cpp
  DEPS ka_test_processes
  LOCK ports
  TIMEOUT 120)
add_dependencies(e2e_main_job_test gather user holdAndMove_sim)
target_compile_definitions(e2e_main_job_test PRIVATE
  GATHER_PROGRAM="$<TARGET_FILE:gather>"
  USER_PROGRAM="$<TARGET_FILE:user>"
  HOLD_PROGRAM="$<TARGET_FILE:holdAndMove_sim>")
