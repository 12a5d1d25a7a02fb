// Packing, sending, polling and unpacking run inside servo ticks, so they
// must not allocate. This program replaces the global operator new to count.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <new>

#include "Loopback.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"

namespace {
long allocations_G = 0;
}

// The replacements below hand malloc'd memory to free; the compiler cannot
// tell that they pair up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  allocations_G++;
  void* p = malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

TEST(MessagePath, ABurstOfSamplesAllocatesNothing) {
  Loopback link;
  KaDataOutput out(link.client, 1020);
  KaDataInput in(link.served, 1020);
  float sample[13] = {};
  float got[13];
  int received = 0;

  long before = allocations_G;
  { KaDataOutput probe(link.client, 8); }
  ASSERT_GT(allocations_G, before) << "the counter sees a writer's buffer";

  before = allocations_G;
  for (int tick = 0; tick < 1000; tick++) {
    sample[0] = static_cast<float>(tick);
    out.writeFloat(sample, 13);
    out.flush(3);
    while (in.ready() >= 0) {
      in.readFloat(got, 13);
      received++;
    }
  }
  long during = allocations_G - before;

  EXPECT_EQ(during, 0);
  EXPECT_GT(received, 0);
}

}  // namespace
