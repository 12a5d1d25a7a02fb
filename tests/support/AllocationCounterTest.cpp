// The allocation counter itself: each way to allocate is seen once, wherever
// the call is made, and each thread counts only its own.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <kdl/chain.hpp>
#include <thread>

#include "support/AllocationCounter.h"

namespace {

struct Way {
  const char* name;
  int needsMalloc;  // 0: operator new, seen by every build
  void (*allocateAndFree)();
};

// Each allocates once and frees; the pointer goes through a volatile so the
// pair is not optimised away.
void* volatile sink;

const Way kWays[] = {
    {"malloc", 1,
     [] {
       sink = malloc(40);
       free(sink);
     }},
    {"calloc", 1,
     [] {
       sink = calloc(5, 8);
       free(sink);
     }},
    {"realloc", 1,
     [] {
       sink = realloc(nullptr, 40);
       free(sink);
     }},
    {"posix_memalign", 1,
     [] {
       void* p = nullptr;
       if (posix_memalign(&p, 64, 40) == 0) sink = p;
       free(p);
     }},
    {"aligned_alloc", 1,
     [] {
       sink = aligned_alloc(64, 128);
       free(sink);
     }},
    {"strdup in the C library", 1,
     [] {
       sink = strdup("forty");
       free(sink);
     }},
    {"operator new", 0,
     [] {
       int* p = new int(4);
       sink = p;
       delete p;
     }},
    {"operator new[]", 0,
     [] {
       int* p = new int[4];
       sink = p;
       delete[] p;
     }},
};

TEST(AllocationCounter, SeesEachWayToAllocateOnce) {
  for (const Way& way : kWays) {
    if (way.needsMalloc && !allocationCounterSeesMalloc()) continue;
    const long before = allocationCount();
    way.allocateAndFree();
    EXPECT_EQ(allocationCount() - before, 1) << way.name;
  }
  if (!allocationCounterSeesMalloc()) GTEST_SKIP() << "sanitizer build: only operator new is counted";
}

TEST(AllocationCounter, SeesAnAllocationMadeInsideTheDynamicsLibrary) {
  if (!allocationCounterSeesMalloc()) GTEST_SKIP() << "sanitizer build: only operator new is counted";
  KDL::Chain chain;
  const long before = allocationCount();
  chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ)));
  EXPECT_GT(allocationCount() - before, 0);
}

TEST(AllocationCounter, CountsOnlyTheCallingThread) {
  std::atomic<int> stage(0);
  std::thread other([&] {
    while (stage.load() != 1) std::this_thread::yield();
    for (int i = 0; i < 100; i++) delete new int(i);
    for (int i = 0; i < 100; i++) free(malloc(16));
    stage = 2;
  });
  const long before = allocationCount();
  stage = 1;
  while (stage.load() != 2) std::this_thread::yield();
  EXPECT_EQ(allocationCount() - before, 0);
  other.join();
}

}  // namespace
