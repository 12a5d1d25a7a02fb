find_package(orocos_kdl REQUIRED)
find_package(Eigen3 REQUIRED NO_MODULE)

ka_module(KaJointState SOURCES KaJointState.cpp)

ka_module(KaRobot SOURCES KaRobot.cpp DEPS KaJointState KaTransform KaQuaternion KaVector3)
target_link_libraries(KaRobot PRIVATE ${orocos_kdl_LIBRARIES} Eigen3::Eigen)
target_include_directories(KaRobot SYSTEM PRIVATE ${orocos_kdl_INCLUDE_DIRS})

ka_module(KaJointIntegrator SOURCES KaJointIntegrator.cpp DEPS KaJointState KaRobot)
