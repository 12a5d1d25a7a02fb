ka_bench(matrix_bench SOURCES matrix/MatrixBench.cpp DEPS KaTransform KaMatrix6 KaQuaternion)
# Eigen, when present, gives reference figures measured in the same run.
find_package(Eigen3 QUIET NO_MODULE)
if(Eigen3_FOUND)
  target_link_libraries(matrix_bench PRIVATE Eigen3::Eigen)
  target_compile_definitions(matrix_bench PRIVATE KA_BENCH_EIGEN)
endif()
