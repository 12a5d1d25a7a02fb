# A sample source for gather and user: the control program's side of the
# command and gather channels, without a robot.
add_executable(sampleSource sampleSource.cpp)
target_link_libraries(sampleSource PRIVATE KaServerSocket KaDataInput KaDataOutput KaUtility)
