# The servo runtime libarm3. Its public header is include/runtime/arm3.h;
# arm3Internal.h holds the seams that tests and benchmarks reach for.
ka_module(arm3 SOURCES arm3.cpp arm3Arm.cpp
  DEPS KaIPBoardSTG KaServerSocket KaDataInput KaDataOutput KaSocket KaTimer ka_platform)
target_include_directories(arm3 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
