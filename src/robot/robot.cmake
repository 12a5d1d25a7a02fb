# KaRobot is built on the kinematics and dynamics library (with Eigen, header
# only); both stay private to it.
find_package(orocos_kdl REQUIRED)
find_package(Eigen3 REQUIRED NO_MODULE)

ka_module(KaJointState SOURCES KaJointState.cpp)

ka_module(KaRobot SOURCES KaRobot.cpp DEPS KaJointState KaTransform KaQuaternion KaVector3)
target_link_libraries(KaRobot PRIVATE ${orocos_kdl_LIBRARIES})
target_include_directories(KaRobot SYSTEM PRIVATE ${orocos_kdl_INCLUDE_DIRS} ${EIGEN3_INCLUDE_DIRS})

ka_module(KaJointIntegrator SOURCES KaJointIntegrator.cpp DEPS KaJointState KaRobot)
