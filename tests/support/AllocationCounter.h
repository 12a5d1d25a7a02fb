#ifndef KA_TEST_ALLOCATION_COUNTER_H
#define KA_TEST_ALLOCATION_COUNTER_H

// A test program that links ka_test_alloc counts the allocations each of its
// threads makes. A test shows that a stretch of code allocates nothing by
// comparing its thread's count before and after it.
//
// In an ordinary build the program defines malloc, calloc, realloc,
// posix_memalign, aligned_alloc, memalign and valloc itself, counting each
// call and then taking the memory from the C library's own allocator; free
// is the C library's. Every shared library the program loads (the C++
// library's operator new, the dynamics library, the C library's own strdup)
// calls these, so an allocation is seen wherever it is made.
//
// Under the address or thread sanitizer the sanitizer owns malloc, so the
// program counts only operator new (plain, array and nothrow, which then
// take their memory from malloc), and says so once on standard error when
// it starts. A test that needs malloc seen asks allocationCounterSeesMalloc()
// and skips, saying why, when it is 0.

// The number of allocations the calling thread has made so far.
long allocationCount();

// 1 when the count includes malloc and its family (and so every allocation
// in any library), 0 when it counts operator new only.
int allocationCounterSeesMalloc();

#endif
