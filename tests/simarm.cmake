# The simulated PUMA 560 rig, in closed loop through the real arm interfaces.
ka_test(simarm_test
  SOURCES simarm/SimArmTest.cpp simarm/ClosedLoopTest.cpp simarm/DynamicsTest.cpp simarm/FrictionTest.cpp
          simarm/FaultTest.cpp simarm/SetupTest.cpp
  DEPS KaIPBoardSTG KaIPBoardTRC eom560 KaTimer ka_sim ka_backend_sim ka_test_processes)

# Programs built against the simulated-arm backends, with a start pose chosen
# at build time.
foreach(_wiring simarm simarm_trc)
  ka_test(${_wiring}_backend_test SOURCES simarm/BackendTest.cpp
    DEPS KaIPBoardSTG KaIPBoardTRC ka_backend_${_wiring})
  target_compile_definitions(${_wiring}_backend_test PRIVATE
    KA_SIM_ARM_POSE=0.2,-0.4,0.8,0.3,0.5,-0.2 KA_SIM_ARM_UNPACED)
endforeach()
