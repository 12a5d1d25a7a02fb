ka_bench(stg_bench SOURCES stg/ServoToGoBench.cpp DEPS ServoToGo ka_backend_sim)
