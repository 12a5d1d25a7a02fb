#ifndef KA_TEST_ALLOCATION_COUNTER_H
#define KA_TEST_ALLOCATION_COUNTER_H

// A test program that links ka_test_alloc has every global operator new
// (plain, array and nothrow) replaced by one that counts and then takes the
// memory from malloc; every operator delete gives it back with free. A test
// shows that a stretch of code allocates nothing by comparing the count
// before and after it.

// The number of operator new calls the program has made so far, from any
// thread.
long allocationCount();

#endif
