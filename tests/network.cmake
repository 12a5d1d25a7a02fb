ka_test(network_test
  SOURCES network/MessageTest.cpp network/ReaderTest.cpp network/SocketTest.cpp
  DEPS KaServerSocket KaDataInput KaDataOutput)

# Counts allocations with a replaced operator new, so it is a program of its own.
ka_test(network_alloc_test
  SOURCES network/AllocationTest.cpp
  DEPS KaServerSocket KaDataInput KaDataOutput ka_test_alloc)

# The reader's fuzz target, run once on each input of the corpus kept beside
# it, in every build (the fuzzing itself is scripts/fuzz.sh, with clang).
add_executable(reader_fuzz_corpus ${PROJECT_SOURCE_DIR}/fuzz/KaDataInputFuzz.cpp ${PROJECT_SOURCE_DIR}/fuzz/CorpusMain.cpp)
target_link_libraries(reader_fuzz_corpus PRIVATE KaDataInput KaSocket)
add_test(NAME reader_fuzz_corpus COMMAND reader_fuzz_corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/KaDataInput)
