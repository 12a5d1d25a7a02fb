# The class library's buffered MAT-file writer, with every allocation counted.
ka_test(buffered_writer_test
  SOURCES programs/BufferedWriterTest.cpp
  DEPS KaMatlab ka_test_processes ka_test_alloc)

# KaTimer's time base against a clock whose time of day steps.
ka_test(timer_clock_test
  SOURCES programs/TimerClockTest.cpp
  DEPS KaTimer ka_platform)
