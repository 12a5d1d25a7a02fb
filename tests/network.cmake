ka_test(network_test
  SOURCES network/MessageTest.cpp network/SocketTest.cpp
  DEPS KaServerSocket KaDataInput KaDataOutput)
