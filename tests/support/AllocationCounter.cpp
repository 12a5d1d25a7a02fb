#include "support/AllocationCounter.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KA_ALLOC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KA_ALLOC_SANITIZED 1
#endif
#endif

namespace {
// Each thread's own count: a thread's before-and-after comparison is not
// disturbed by what other threads allocate meanwhile. Initial-exec, so that
// reading it from inside malloc never itself allocates.
__attribute__((tls_model("initial-exec"))) thread_local long allocations = 0;
}  // namespace

long allocationCount() { return allocations; }

#ifndef KA_ALLOC_SANITIZED

int allocationCounterSeesMalloc() { return 1; }

// The C library's allocator under its own names: what the definitions below
// forward to once they have counted.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
}

namespace {
bool powerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }
}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
  allocations++;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  allocations++;
  return __libc_calloc(count, size);
}

// realloc(p, 0) with p set only frees.
void* realloc(void* p, size_t size) noexcept {
  if (size != 0 || p == nullptr) allocations++;
  return __libc_realloc(p, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (!powerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  allocations++;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  if (!powerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  allocations++;
  return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
  allocations++;
  return __libc_memalign(alignment, size);
}

void* valloc(size_t size) noexcept {
  allocations++;
  return __libc_valloc(size);
}

}  // extern "C"

#else  // KA_ALLOC_SANITIZED

int allocationCounterSeesMalloc() { return 0; }

namespace {
struct SaysWhatItCounts {
  SaysWhatItCounts() {
    fprintf(stderr, "allocation counter: sanitizer build, counting operator new only (malloc is not seen)\n");
  }
} saysWhatItCounts;
}  // namespace

// The replacements pair malloc with free; the compiler, seeing free() of
// what it knows as operator new's memory, would warn about the pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  allocations++;
  if (void* p = malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  allocations++;
  return malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

#endif
