ka_test(network_test
  SOURCES network/MessageTest.cpp network/ReaderTest.cpp network/SocketTest.cpp
  DEPS KaServerSocket KaDataInput KaDataOutput)

# Counts allocations with a replaced operator new, so it is a program of its own.
ka_test(network_alloc_test
  SOURCES network/AllocationTest.cpp
  DEPS KaServerSocket KaDataInput KaDataOutput ka_test_alloc)
