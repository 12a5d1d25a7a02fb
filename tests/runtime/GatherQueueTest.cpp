// The gather bookkeeping without sockets: every offered sample kept in order,
// the oldest unsent one per request, nothing overwritten.

#include <gtest/gtest.h>

#include "KaGatherQueue.h"

namespace {

void offerK(KaGatherQueue& q, int k, int expect = 1) {
  const float a[3] = {10.0f * k + 1, 10.0f * k + 2, 10.0f * k + 3};
  const float b[3] = {10.0f * k + 4, 10.0f * k + 5, 10.0f * k + 6};
  EXPECT_EQ(q.offer(static_cast<float>(k), a, b), expect) << "sample " << k;
}

void expectNext(KaGatherQueue& q, int k) {
  const float* row = q.next();
  ASSERT_NE(row, nullptr) << "nothing to send for " << k;
  EXPECT_EQ(row[0], static_cast<float>(k));
  for (int j = 1; j < 7; j++) EXPECT_EQ(row[j], 10.0f * k + j) << "column " << j;
  q.sent();
}

TEST(GatherQueue, EverySampleOfferedIsKeptAndSentInOrderOnePerRequest) {
  KaGatherQueue q(100);
  ASSERT_EQ(q.start(5), 1);
  for (int k = 0; k < 5; k++) offerK(q, k);  // the logger asked for none yet
  offerK(q, 5, 0);                           // complete: nothing more stored
  EXPECT_FALSE(q.collecting());
  EXPECT_EQ(q.next(), nullptr) << "sent without a request";
  for (int k = 0; k < 5; k++) {
    q.request();
    expectNext(q, k);
    EXPECT_EQ(q.next(), nullptr) << "two samples for one request";
  }
  EXPECT_EQ(q.backlog(), 0);
}

TEST(GatherQueue, RequestsAheadOfTheSamplesAreServedAsTheyCome) {
  KaGatherQueue q(100);
  q.start(10);
  for (int r = 0; r < 3; r++) q.request();
  EXPECT_EQ(q.next(), nullptr);
  offerK(q, 0);
  offerK(q, 1);
  expectNext(q, 0);
  expectNext(q, 1);
  EXPECT_EQ(q.next(), nullptr);
  offerK(q, 2);
  expectNext(q, 2);
  EXPECT_EQ(q.requests(), 0);
}

TEST(GatherQueue, ALoggerThatFellBehindDrainsTheWholeBacklog) {
  KaGatherQueue q(1000);
  q.start(1000);
  for (int k = 0; k < 1000; k++) {
    offerK(q, k);
    if (k % 3 == 0) {  // the logger keeps up with a third
      q.request();
      q.sent();
    }
  }
  int sent = q.sentCount();
  EXPECT_EQ(q.backlog(), 1000 - sent);
  for (int k = sent; k < 1000; k++) {
    q.request();
    expectNext(q, k);
  }
  EXPECT_EQ(q.backlog(), 0);
  EXPECT_EQ(q.saved(), 1);
  EXPECT_EQ(q.count(), 0);
}

TEST(GatherQueue, ARecordingLongerThanTheBufferIsRefusedAndChangesNothing) {
  KaGatherQueue q(4);
  ASSERT_EQ(q.start(3), 1);
  offerK(q, 0);
  for (int count : {0, -1, 5, 1000000}) {
    EXPECT_EQ(q.start(count), 0) << count;
    EXPECT_EQ(q.count(), 3);
    EXPECT_EQ(q.stored(), 1);
  }
  EXPECT_EQ(q.start(4), 1);
  for (int k = 0; k < 4; k++) offerK(q, k);
  offerK(q, 4, 0);  // never past the buffer
}

TEST(GatherQueue, ANewStartForgetsTheOldSamplesAndRequestsAndALateEndBelongsToTheOldRecording) {
  KaGatherQueue q(10);
  q.start(2);
  offerK(q, 0);
  offerK(q, 1);
  q.request();
  q.start(3);  // restarted before the logger took the old samples
  EXPECT_EQ(q.next(), nullptr);
  offerK(q, 7);
  EXPECT_EQ(q.saved(), 0);  // the end of the first recording
  EXPECT_EQ(q.count(), 3);
  q.request();
  expectNext(q, 7);
  EXPECT_EQ(q.saved(), 0);  // still collecting
}

TEST(GatherQueue, NoRecordingStoresNothing) {
  KaGatherQueue q(10);
  offerK(q, 0, 0);
  q.request();
  EXPECT_EQ(q.next(), nullptr);
  EXPECT_EQ(q.saved(), 1);
}

}  // namespace
