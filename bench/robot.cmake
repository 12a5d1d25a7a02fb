ka_bench(robot_bench SOURCES robot/ModelBench.cpp DEPS eom560 KaPuma560 ka_backend_sim)
target_compile_definitions(robot_bench PRIVATE KA_PUMA_PARAM_FILE="${PROJECT_SOURCE_DIR}/data/puma560.param")
