ka_test(stg_test
  SOURCES stg/ServoToGoEncoderTest.cpp stg/ServoToGoBoardTest.cpp stg/ServoToGoNoBoardTest.cpp
  DEPS ServoToGo ka_backend_sim)
