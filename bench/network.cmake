ka_bench(network_bench
  SOURCES network/MessageBench.cpp
  DEPS KaServerSocket KaDataInput KaDataOutput)
