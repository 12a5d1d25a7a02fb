// The servo thread's socket calls, counted: a tick in which nothing arrived
// reads no socket, and a recording's samples leave without a send from the
// servo thread. This program replaces recv() and send() with counting ones
// (per thread), so it runs apart from the other runtime tests.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "RuntimeFixture.h"

namespace {

thread_local long receives = 0;
thread_local long sends = 0;

}  // namespace

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags) {
  receives++;
  return syscall(SYS_recvfrom, fd, buffer, length, flags, nullptr, nullptr);
}

extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags) {
  sends++;
  return syscall(SYS_sendto, fd, buffer, length, flags, nullptr, 0);
}

namespace {

using QuietTicks = Runtime;

TEST_F(QuietTicks, TicksInWhichNothingArrivedReadNoSocketAndALineThatArrivesIsRead) {
  init(1000);
  GatherStart(10, "quiet.mat");
  ASSERT_GE(gather.next(), 0);
  const long before = receives;
  for (int k = 0; k < 2000; k++) recordingTick();
  EXPECT_EQ(receives - before, 0) << "receives in 2000 ticks in which nothing arrived";

  user.sendLine("where");
  char line[64];
  EXPECT_EQ(RecvUserMessage(line, sizeof(line)), 5);
  EXPECT_STREQ(line, "where");
  const long afterLine = receives;
  for (int k = 0; k < 2000; k++) recordingTick();
  EXPECT_EQ(receives - afterLine, 0) << "receives once the line was taken";
}

TEST_F(QuietTicks, ARecordingsSamplesLeaveWithoutASendFromTheServoThread) {
  init(1000);
  GatherStart(1, "samples.mat");
  ASSERT_GE(gather.next(), 0);
  for (int r = 0; r < 100; r++) gather.out->flush(KA_MSG_GATHER_SAMPLE);  // asks ahead, as gather does
  ASSERT_TRUE(arm3AwaitChannels(2000));
  const long receivesBefore = receives;
  const long sendsBefore = sends;
  for (int k = 0; k < 100; k++) recordingTick();
  EXPECT_EQ(receives - receivesBefore, 0);
  EXPECT_EQ(sends - sendsBefore, 0);
  float row[7];
  for (int k = 0; k < 100; k++) {
    ASSERT_TRUE(nextSample(row)) << "sample " << k;
    EXPECT_FLOAT_EQ(row[0], 0.001f * k) << "sample " << k;
  }
}

}  // namespace
