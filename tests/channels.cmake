# The three channels under attack, with the real programs as processes on the
# system's ports: floods, bursts and over-long console lines.
ka_test(channel_attack_test
  SOURCES channels/ChannelAttackTest.cpp
  DEPS ka_test_processes
  LOCK ports
  TIMEOUT 120)
add_dependencies(channel_attack_test gather user sampleSource holdAndMove_sim)
target_compile_definitions(channel_attack_test PRIVATE
  GATHER_PROGRAM="$<TARGET_FILE:gather>"
  USER_PROGRAM="$<TARGET_FILE:user>"
  SAMPLE_SOURCE_PROGRAM="$<TARGET_FILE:sampleSource>"
  HOLD_PROGRAM="$<TARGET_FILE:holdAndMove_sim>")
