# Recordings: the share of a recording's ticks that reach gather's MAT-file,
# idle and with every CPU busy, and the worst-case cost of the buffered
# writer's save with and without reserved blocks. Uses the system's ports:
# run it by hand. It plays the console with the process-level test helpers,
# so it needs the tests.
if(KA_BUILD_TESTS)
  ka_bench(recording_bench SOURCES recording/RecordingBench.cpp
    DEPS arm3 ka_backend_simarm ka_test_processes KaMatlab)
  add_dependencies(recording_bench gather)
  target_compile_definitions(recording_bench PRIVATE GATHER_PROGRAM="$<TARGET_FILE:gather>")
endif()
