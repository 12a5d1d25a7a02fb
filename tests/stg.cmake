ka_test(stg_test
  SOURCES stg/ServoToGoEncoderTest.cpp stg/ServoToGoBoardTest.cpp stg/ServoToGoNoBoardTest.cpp stg/SimSTGBoardTest.cpp
  DEPS ServoToGo ka_backend_sim)
