ka_test(utility_clock_test
  SOURCES programs/UtilityTest.cpp
  DEPS KaUtility)

ka_test(gather_writer_test
  SOURCES programs/MatlabWriterTest.cpp
  DEPS gather_writer ka_test_processes)

# Runs the real gather and user processes on the system's ports.
ka_test(session_test
  SOURCES programs/SessionTest.cpp
  DEPS KaServerSocket KaDataInput KaDataOutput ka_test_processes
  LOCK ports
  TIMEOUT 60)
add_dependencies(session_test gather user sampleSource)
target_compile_definitions(session_test PRIVATE
  GATHER_PROGRAM="$<TARGET_FILE:gather>"
  USER_PROGRAM="$<TARGET_FILE:user>"
  SAMPLE_SOURCE_PROGRAM="$<TARGET_FILE:sampleSource>")
