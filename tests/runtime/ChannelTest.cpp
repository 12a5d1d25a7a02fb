// The runtime's side of the command and gather channels, with this test as
// the console and the logger on the real ports.

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "RuntimeFixture.h"

namespace {

using Channels = Runtime;

// --- command channel -----------------------------------------------------

TEST_F(Channels, RecvUserMessageStoresAtMostLengthLessOneCharactersAndAZero) {
  init(500);
  const struct {
    const char* line;
    int length;
    const char* expect;
  } cases[] = {
      {"0123456789", 5, "0123"},
      {"0123456789", 11, "0123456789"},
      {"0123456789", 10, "012345678"},
      {"move 0.1 0.2 0.3", 2000, "move 0.1 0.2 0.3"},  // longer than any message
      {"x", 1, ""},
  };
  for (const auto& c : cases) {
    user.sendLine(c.line);
    char buffer[2000];
    memset(buffer, '#', sizeof(buffer));
    buffer[sizeof(buffer) - 1] = 0;  // a failed receive must not leave an unterminated buffer
    int n = RecvUserMessage(buffer, c.length);
    EXPECT_EQ(n, static_cast<int>(strlen(c.expect))) << c.line << " into " << c.length;
    EXPECT_STREQ(buffer, c.expect);
    EXPECT_EQ(buffer[n + 1], '#') << "wrote past the terminator";
  }
  char buffer[8] = "unused";
  EXPECT_EQ(RecvUserMessage(buffer, sizeof(buffer)), 0);  // nothing waiting
  EXPECT_STREQ(buffer, "unused");
}

TEST_F(Channels, RecvUserMessageDropsAMessageOfAnotherTypeAndStaysInStep) {
  init(500);
  user.sendLine("bogus", 0);
  user.sendLine("exit");
  char buffer[32] = "";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RecvUserMessage(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(captured(), "unknow type\n");
  EXPECT_EQ(RecvUserMessage(buffer, sizeof(buffer)), 4);
  EXPECT_STREQ(buffer, "exit");
}

TEST_F(Channels, RecvUserMessageWithNoRoomLeavesTheBufferAndTheLine) {
  init(500);
  user.sendLine("hello");
  char buffer[8] = "keep";
  EXPECT_EQ(RecvUserMessage(buffer, 0), 0);
  EXPECT_EQ(RecvUserMessage(buffer, -3), 0);
  EXPECT_EQ(RecvUserMessage(nullptr, 8), 0);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(RecvUserMessage(buffer, sizeof(buffer)), 5);
  EXPECT_STREQ(buffer, "hello");
}

// --- gather channel ------------------------------------------------------

TEST_F(Channels, GatherStartAnnouncesSecondsTimesRateAndTheNameWithItsZeroByte) {
  init(500);
  GatherStart(1, "abcd");
  int n = gather.next();
  ASSERT_EQ(n, 13);
  EXPECT_EQ(gather.in->type(), KA_MSG_GATHER_ACTION);
  int action = 0, count = 0;
  char name[5] = {'#', '#', '#', '#', '#'};
  gather.in->readInt(&action, 1);
  gather.in->readInt(&count, 1);
  gather.in->readChar(name, 5);
  EXPECT_EQ(action, KA_ACTION_GATHER_START);
  EXPECT_EQ(count, 500);
  EXPECT_EQ(std::string(name, 5), std::string("abcd\0", 5));

  GatherStart(90, "x");
  ASSERT_EQ(gather.next(), 10);
  gather.in->readInt(&action, 1);
  gather.in->readInt(&count, 1);
  EXPECT_EQ(count, 45000);
}

TEST_F(Channels, GatherStartRefusesDurationsOutsideOneToNinetyAndChangesNothing) {
  init(500);
  for (int seconds : {0, 91, -1}) {
    ::testing::internal::CaptureStdout();
    GatherStart(seconds, "bad.mat");
    EXPECT_EQ(captured(), "error: GatherStart(): invalid gather duration(" + std::to_string(seconds) +
                              ")\nerror: 1<= duration <= 90\n");
    EXPECT_EQ(gather.next(20), -1) << seconds << " s: something was sent";
    EXPECT_EQ(offer(0), 0) << seconds << " s: a recording started";
  }
}

TEST_F(Channels, SetGatherMessageBeforeAnyRecordingReturnsZero) {
  init(500);
  EXPECT_EQ(offer(0), 0);
  WaitNextTick();
  gather.request();
  WaitNextTick();
  EXPECT_EQ(gather.next(20), -1);
}

TEST_F(Channels, EverySampleOfferedIsSentInOrderOnePerRequestAndTheRecordingEndsOnGatherDone) {
  init(5);  // 1 s = 5 samples
  GatherStart(1, "run.mat");
  ASSERT_GE(gather.next(), 0);
  // Two samples a tick while the logger asks for one: none is lost.
  for (int k = 0; k < 4; k += 2) {
    gather.request();
    EXPECT_EQ(offer(k), 1);
    EXPECT_EQ(offer(k + 1), 1);
    WaitNextTick();
    expectSampleOf(k / 2);
    EXPECT_EQ(gather.next(5), -1) << "sent without a request";
  }
  EXPECT_EQ(offer(4), 1);
  EXPECT_EQ(offer(5), 0);  // complete: the fifth was the last
  for (int k = 2; k < 5; k++) {
    gather.request();
    WaitNextTick();
    expectSampleOf(k);
  }
  gather.request();
  WaitNextTick();
  EXPECT_EQ(gather.next(5), -1) << "more samples than the recording holds";
  gather.action(KA_ACTION_GATHER_SAVED);
  ::testing::internal::CaptureStdout();
  WaitNextTick();
  EXPECT_EQ(captured(), "gather done!\n");
}

TEST_F(Channels, ALoggerThatFellBehindCatchesUpAFewSamplesATickInOrder) {
  init(100);
  GatherStart(1, "behind.mat");
  ASSERT_GE(gather.next(), 0);
  const int n = 20;  // stored while the logger was stopped
  for (int k = 0; k < n; k++) EXPECT_EQ(offer(k), 1);
  for (int r = 0; r < n; r++) gather.request();  // it comes back asking for all of them
  sleepMs(50);
  int got = 0;
  int ticks = 0;
  while (got < n && ticks < 10) {
    WaitNextTick();
    ticks++;
    int thisTick = 0;
    float row[7];
    while (nextSample(row, 20)) {
      EXPECT_EQ(row[0], static_cast<float>(got)) << "out of order";
      got++;
      thisTick++;
    }
    EXPECT_LE(thisTick, 8) << "the tick was not kept short";
  }
  EXPECT_EQ(got, n);
  EXPECT_EQ(ticks, 3);  // 8 + 8 + 4
}

TEST_F(Channels, ARequestWithNothingHeldIsRememberedForTheNextSample) {
  init(100);
  GatherStart(1, "r.mat");
  ASSERT_GE(gather.next(), 0);
  gather.request();
  WaitNextTick();
  WaitNextTick();
  EXPECT_EQ(gather.next(5), -1);
  EXPECT_EQ(offer(3), 1);
  WaitNextTick();
  expectSampleOf(3);
}

TEST_F(Channels, UnknownTypesAndActionsFromTheLoggerArePrintedAndDropped) {
  init(100);
  GatherStart(1, "u.mat");
  ASSERT_GE(gather.next(), 0);
  ::testing::internal::CaptureStdout();
  gather.action(7);
  WaitNextTick();
  gather.send(9);
  WaitNextTick();
  EXPECT_EQ(captured(), "unknown action\nunknown type\n");
  EXPECT_EQ(offer(1), 1);  // the recording goes on
  gather.request();
  WaitNextTick();
  expectSampleOf(1);
}

TEST_F(Channels, ARecordingRestartedUnderWayNeverSendsTheOldHeldSample) {
  init(100);
  GatherStart(1, "first.mat");
  ASSERT_GE(gather.next(), 0);
  gather.request();
  EXPECT_EQ(offer(1), 1);
  WaitNextTick();
  expectSampleOf(1);
  EXPECT_EQ(offer(2), 1);  // held, never asked for
  GatherStart(2, "second.mat");
  ASSERT_GE(gather.next(), 0);
  gather.request();
  WaitNextTick();  // the held sample of the first recording is gone
  EXPECT_EQ(gather.next(5), -1);
  EXPECT_EQ(offer(50), 1);
  WaitNextTick();
  expectSampleOf(50);
}

TEST_F(Channels, TheEndOfARecordingArrivingAfterTheNextStartDoesNotCancelIt) {
  init(2);  // 1 s = 2 samples
  GatherStart(1, "a.mat");
  ASSERT_GE(gather.next(), 0);
  for (int k = 0; k < 2; k++) {
    gather.request();
    offer(k);
    WaitNextTick();
    expectSampleOf(k);
  }
  // The program starts the next recording before the logger's end has come.
  GatherStart(1, "b.mat");
  ASSERT_GE(gather.next(), 0);
  gather.action(KA_ACTION_GATHER_SAVED);
  gather.request();
  ::testing::internal::CaptureStdout();
  WaitNextTick();
  EXPECT_EQ(captured(), "gather done!\n");
  EXPECT_EQ(offer(10), 1);
  WaitNextTick();
  expectSampleOf(10);
}

TEST_F(Channels, CompanionsThatGoAwayNeverStopTheLoop) {
  init(1000);
  GatherStart(10, "killed.mat");
  ASSERT_GE(gather.next(), 0);
  gather.request();
  gather.close();  // the logger dies during the recording
  user.close();    // and the console with it
  sleepMs(5);
  float q[3], dq[3];
  const float t[3] = {1, 1, 1};
  char line[16];
  int forces = arm.forceCalls;
  double before = kaSimTime().now();
  ::testing::internal::CaptureStdout();
  for (int k = 0; k < 200; k++) {
    GetPos(q);
    GetVel(dq);
    SetTorque(t);
    SetGatherMessage(GetTime(), q, dq);
    EXPECT_EQ(RecvUserMessage(line, sizeof(line)), 0);
    WaitNextTick();
  }
  GatherStart(1, "again.mat");  // a send on the dead channel
  WaitNextTick();
  std::string out = captured();
  EXPECT_EQ(out.find("too fast"), std::string::npos) << out;
  EXPECT_EQ(arm.forceCalls - forces, 200);
  EXPECT_EQ(arm.powerOff, 0);
  EXPECT_NEAR(kaSimTime().now() - before, 0.201, 1e-9);
}

}  // namespace
