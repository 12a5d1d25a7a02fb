# The servo runtime on the simulated arm: the cost of a tick, and the share of
# a recording's samples that reach gather's MAT-file at 1000 and 4000 ticks
# per second. Uses the system's ports: run it by hand. It plays the console
# and the logger with the process-level test helpers, so it needs the tests.
if(KA_BUILD_TESTS)
  ka_bench(runtime_bench SOURCES runtime/RuntimeBench.cpp DEPS arm3 ka_backend_simarm ka_test_processes)
  target_include_directories(runtime_bench PRIVATE ${PROJECT_SOURCE_DIR}/runtime ${PROJECT_SOURCE_DIR}/tests/runtime)
  add_dependencies(runtime_bench gather)
  target_compile_definitions(runtime_bench PRIVATE GATHER_PROGRAM="$<TARGET_FILE:gather>")
endif()
