ka_test(matrix_test
  SOURCES matrix/VectorTest.cpp matrix/Matrix3Test.cpp matrix/Matrix6Test.cpp
          matrix/QuaternionTest.cpp matrix/TransformTest.cpp
  DEPS KaVector3 KaMatrix3 KaVector6 KaMatrix6 KaQuaternion KaTransform)

# Runs the matcheck program and reads what it prints.
ka_test(matcheck_test SOURCES matrix/MatcheckTest.cpp)
target_compile_definitions(matcheck_test PRIVATE KA_MATCHECK_PATH="$<TARGET_FILE:matcheck>")
add_dependencies(matcheck_test matcheck)
