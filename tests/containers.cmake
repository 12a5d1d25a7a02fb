ka_test(containers_test
  SOURCES containers/BitmapTest.cpp containers/LinkedListTest.cpp
          containers/HashTableTest.cpp containers/AllocationTest.cpp
  DEPS KaHashTableImpl KaLinkedListImpl KaBitmap ka_test_alloc)

add_test(NAME listcheck.RunsCleanly COMMAND listcheck)
set_tests_properties(listcheck.RunsCleanly PROPERTIES
  TIMEOUT 30
  FAIL_REGULAR_EXPRESSION "FAILED")
