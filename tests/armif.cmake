# The arm interfaces against the simulated boards and sensors.
ka_test(armif_test
  SOURCES armif/ArmInterfaceTest.cpp armif/StgArmTest.cpp armif/TrcArmTest.cpp armif/FilterTest.cpp armif/AllocationTest.cpp
  DEPS KaIPBoardSTG KaIPBoardTRC KaDACTRC Filter KaVector ka_sim ka_backend_sim ka_test_alloc)
