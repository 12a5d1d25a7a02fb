ka_test(eom560_test SOURCES robot/Eom560Test.cpp DEPS eom560)

ka_test(robot_model_test SOURCES robot/RobotModelTest.cpp DEPS KaRobot eom560)
target_compile_definitions(robot_model_test PRIVATE KA_PUMA_PARAM_FILE="${PROJECT_SOURCE_DIR}/data/puma560.param")

ka_test(joint_integrator_test SOURCES robot/JointIntegratorTest.cpp DEPS KaJointIntegrator)

ka_test(puma560_test SOURCES robot/Puma560Test.cpp DEPS KaPuma560 eom560 ka_backend_sim ka_test_alloc)
target_compile_definitions(puma560_test PRIVATE KA_PUMA_PARAM_FILE="${PROJECT_SOURCE_DIR}/data/puma560.param")
