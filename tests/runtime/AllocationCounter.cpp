// Every operator new of the runtime test program counts itself while
// `counting` is set. Kept in a file of its own so that the compiler never
// pairs these with the library's own operators.

#include <stdlib.h>

#include <atomic>
#include <new>

std::atomic<bool> counting(false);
std::atomic<int> allocations(0);

void* operator new(size_t n) {
  if (counting) allocations++;
  if (void* p = malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
