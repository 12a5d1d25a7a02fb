# The class library's buffered MAT-file writer, with every allocation counted.
ka_test(buffered_writer_test
  SOURCES programs/BufferedWriterTest.cpp
  DEPS KaMatlab ka_test_processes ka_test_alloc)

# KaTimer's time base against a clock whose time of day steps.
ka_test(timer_clock_test
  SOURCES programs/TimerClockTest.cpp
  DEPS KaTimer ka_platform)

# Recordings of the example control program on the simulated arm, with
# gather and user as processes on the system's ports.
ka_test(recording_test
  SOURCES programs/RecordingTest.cpp
  DEPS ka_test_processes
  LOCK ports
  TIMEOUT 120)
add_dependencies(recording_test gather user holdAndMove_sim)
target_compile_definitions(recording_test PRIVATE
  GATHER_PROGRAM="$<TARGET_FILE:gather>"
  USER_PROGRAM="$<TARGET_FILE:user>"
  HOLD_PROGRAM="$<TARGET_FILE:holdAndMove_sim>")
