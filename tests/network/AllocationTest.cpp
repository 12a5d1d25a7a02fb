// Packing, sending, polling and unpacking run inside servo ticks, so they
// must not allocate. This program counts every operator new.

#include <gtest/gtest.h>

#include "Loopback.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "support/AllocationCounter.h"

namespace {

TEST(MessagePath, ABurstOfSamplesAllocatesNothing) {
  Loopback link;
  KaDataOutput out(link.client, 1020);
  KaDataInput in(link.served, 1020);
  float sample[13] = {};
  float got[13];
  int received = 0;

  long before = allocationCount();
  { KaDataOutput probe(link.client, 8); }
  ASSERT_GT(allocationCount(), before) << "the counter sees a writer's buffer";

  before = allocationCount();
  for (int tick = 0; tick < 1000; tick++) {
    sample[0] = static_cast<float>(tick);
    out.writeFloat(sample, 13);
    out.flush(3);
    while (in.ready() >= 0) {
      in.readFloat(got, 13);
      received++;
    }
  }
  long during = allocationCount() - before;

  EXPECT_EQ(during, 0);
  EXPECT_GT(received, 0);
}

}  // namespace
