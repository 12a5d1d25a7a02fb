# The message-class family and the robot-side reader. The reader's tests link
# the core reader and writer too: messages cross between the two families,
# and one program holding both readers shows they stay apart.
ka_test(kapuma_message_test
  SOURCES kapuma/MsgTest.cpp kapuma/MappedReaderTest.cpp
  DEPS unitMsg kaPuma_KaDataInput KaServerSocket KaDataInput KaDataOutput)

# Counts allocations with a replaced operator new, so it is a program of its own.
ka_test(kapuma_alloc_test
  SOURCES kapuma/AllocationTest.cpp
  DEPS unitMsg kaPuma_KaDataInput KaServerSocket ka_test_alloc)
