ka_test(matrix_test
  SOURCES matrix/VectorTest.cpp matrix/Matrix3Test.cpp matrix/Matrix6Test.cpp
          matrix/QuaternionTest.cpp matrix/TransformTest.cpp
  DEPS KaVector3 KaMatrix3 KaVector6 KaMatrix6 KaQuaternion KaTransform)
