# The simulated PUMA 560 rig, in closed loop through the real arm interfaces.
ka_test(simarm_test
  SOURCES simarm/SimArmTest.cpp simarm/ClosedLoopTest.cpp simarm/DynamicsTest.cpp simarm/FrictionTest.cpp
          simarm/FaultTest.cpp simarm/SetupTest.cpp
  DEPS KaIPBoardSTG KaIPBoardTRC eom560 KaTimer ka_sim ka_backend_sim ka_test_processes)

# One program built against each simulated-arm backend, run by CTest under
# several run-time set-ups.
foreach(_wiring simarm simarm_trc)
  add_executable(${_wiring}_backend_test simarm/BackendTest.cpp)
  target_link_libraries(${_wiring}_backend_test PRIVATE KaIPBoardSTG KaIPBoardTRC ka_backend_${_wiring}
    GTest::gtest_main Threads::Threads)
endforeach()
set(_ka_pose "KA_SIM_POSE=0.2,-0.4,0.8,0.3,0.5,-0.2")
add_test(NAME simarm_backend.StgUnpacedAtAPose COMMAND simarm_backend_test)
set_tests_properties(simarm_backend.StgUnpacedAtAPose PROPERTIES ENVIRONMENT "${_ka_pose};KA_SIM_UNPACED=1")
add_test(NAME simarm_backend.TrcWiredAtRunTime COMMAND simarm_backend_test)
set_tests_properties(simarm_backend.TrcWiredAtRunTime PROPERTIES
  ENVIRONMENT "${_ka_pose};KA_SIM_UNPACED=1;KA_SIM_WIRING=trc;KA_SIM_ARM=model")
add_test(NAME simarm_backend.DefaultsPaced COMMAND simarm_backend_test)
add_test(NAME simarm_trc_backend.TrcByDefault COMMAND simarm_trc_backend_test)
set_tests_properties(simarm_trc_backend.TrcByDefault PROPERTIES ENVIRONMENT "${_ka_pose};KA_SIM_UNPACED=1")

# A program that records what it does on the simulated arm, for the
# determinism test.
add_executable(simarm_recorder simarm/Recorder.cpp)
target_link_libraries(simarm_recorder PRIVATE KaIPBoardSTG eom560 KaTimer ka_backend_simarm)

# Programs on the simulated arm as processes: set-ups given at run time, the
# example at a run-time pose, a delayed tick, determinism.
ka_test(simarm_program_test
  SOURCES simarm/ProgramTest.cpp
  DEPS ka_test_processes
  LOCK ports
  TIMEOUT 180)
add_dependencies(simarm_program_test gather user holdAndMove_sim simarm_recorder simarm_backend_test)
target_compile_definitions(simarm_program_test PRIVATE
  GATHER_PROGRAM="$<TARGET_FILE:gather>"
  USER_PROGRAM="$<TARGET_FILE:user>"
  HOLD_PROGRAM="$<TARGET_FILE:holdAndMove_sim>"
  RECORDER_PROGRAM="$<TARGET_FILE:simarm_recorder>"
  BACKEND_PROGRAM="$<TARGET_FILE:simarm_backend_test>")
