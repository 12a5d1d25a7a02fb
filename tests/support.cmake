# Helpers shared by several test programs. ka_test_alloc replaces the global
# operator new with a counting one: link it only into a program of its own
# that wants every allocation counted.
add_library(ka_test_alloc STATIC support/AllocationCounter.cpp)
target_include_directories(ka_test_alloc PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
