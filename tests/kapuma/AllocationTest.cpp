/*
 * Sends 200 small messages one at a time through a loopback link and reads each back, with the
 * allocation counter compared before and after. A failed send ends the burst early, which then
 * shows in the count of messages read.
 */
#include <gtest/gtest.h>

#include "../network/Loopback.h"
#include "support/AllocationCounter.h"
#include "kaPuma/KaDataInput.h"
#include "network/unitMsg.h"

namespace {

// Building, receiving and reading messages allocates nothing once the reader
// exists, so both may be used inside a servo tick.
TEST(MappedReaderAllocation, ABurstOfMessagesAllocatesNothing) {
  Loopback link;
  kaPuma::KaDataInput in(link.served, 1020);
  int fd = link.served->socketFD();

  // Taken after the link and the reader exist, so their own set-up is not counted.
  long before = allocationCount();
  int read = 0;
  long sum = 0;
  for (int k = 0; k < 200; k++) {
    CMsg m;
    m.WriteInt(k);
    m.WriteString("sample");
    m.WriteMessageType(3);
    char* raw = nullptr;
    int size = m.GetRawMsg(raw);
    if (send(link.client->socketFD(), raw, size, MSG_NOSIGNAL) != size) break;
    for (int tries = 0; tries < 500; tries++) {
      if (in.ready() >= 0) {
        CMappedMsg got = in.GetMsg();
        sum += got.ReadInt();
        char text[16];
        got.ReadString(text, sizeof(text));
        read++;
        break;
      }
      struct pollfd p = {fd, POLLIN, 0};
      poll(&p, 1, 10);
    }
  }
  EXPECT_EQ(allocationCount(), before);
  EXPECT_EQ(read, 200);
  // The ints sent run from 0 to 199 and add up to 19900.
  EXPECT_EQ(sum, 199L * 200 / 2);
}

}  // namespace
