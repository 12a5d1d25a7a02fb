// The runtime's side of the command and gather channels, with this test as
// the console and the logger on the real ports.

#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeFixture.h"

namespace {

using Channels = Runtime;

// Command lines framed as the console frames them, back to back, to be sent
// in one write: they arrive together.
std::string framedLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    const int size = static_cast<int>(line.size()) + 4;
    const char header[4] = {static_cast<char>(size >> 8), static_cast<char>(size & 0xff), 0,
                            static_cast<char>(KA_MSG_COMMAND_LINE)};
    bytes.append(header, 4);
    bytes += line;
  }
  return bytes;
}

long long monotonicNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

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

// The runtime reads the console's socket only when it learned that
// something arrived; lines that arrived together, or more than one receive
// takes, are still taken one a call, in order, with nothing new arriving.
TEST_F(Channels, LinesThatArriveTogetherAreTakenOneACallInOrder) {
  init(1000);
  const struct {
    const char* what;
    int lines;
    size_t length;
  } cases[] = {
      {"three short lines", 3, 4},
      {"more than one receive takes", 24, 255},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    for (int i = 0; i < c.lines; i++) {
      std::string line = "line " + std::to_string(i) + " ";
      line.resize(c.length > line.size() ? c.length : line.size(), 'x');
      lines.push_back(line);
    }
    const std::string bytes = framedLines(lines);
    ASSERT_EQ(::send(user.socket->socketFD(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(arm3AwaitChannels(2000));
    char buffer[300];
    for (int i = 0; i < c.lines; i++) {
      ASSERT_EQ(RecvUserMessage(buffer, sizeof(buffer)), static_cast<int>(lines[i].size()))
          << c.what << ": line " << i;
      EXPECT_EQ(std::string(buffer), lines[i]) << c.what;
    }
    EXPECT_EQ(RecvUserMessage(buffer, sizeof(buffer)), 0) << c.what << ": a line too many";
  }
}

TEST_F(Channels, ALineSentAsTheConsoleGoesAwayIsStillTaken) {
  init(1000);
  const std::string bytes = framedLines({"where", "exit"});
  ASSERT_EQ(::send(user.socket->socketFD(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
  user.close();  // the data and the end arrive together
  ASSERT_TRUE(arm3AwaitChannels(2000));
  char buffer[16];
  EXPECT_EQ(RecvUserMessage(buffer, sizeof(buffer)), 5);
  EXPECT_STREQ(buffer, "where");
  EXPECT_EQ(RecvUserMessage(buffer, sizeof(buffer)), 4);
  EXPECT_STREQ(buffer, "exit");
  for (int k = 0; k < 10; k++) {
    EXPECT_EQ(RecvUserMessage(buffer, sizeof(buffer)), 0);
    WaitNextTick();
  }
}

// A line typed during a run at 1000 ticks per second is taken within a
// millisecond: on paced time, at the first tick after it was sent (its tick
// stamp, in simulated time); unpaced, within a millisecond of wall time.
// The console sends each line just after a tick has begun, from a thread
// of its own, as an operator's console does. A host that holds the
// runtime's threads up now and then delays a few lines, so a try passes
// when four lines in five are in time, and a run has three tries; a runtime
// that learns of a line only every two milliseconds or more, or not at
// all, has at most half of them in time and fails every try.
TEST_F(Channels, ALineTypedDuringARunIsTakenWithinAMillisecondPacedAndUnpaced) {
  const int kLines = 30;
  const int kInTime = 24;
  const struct {
    const char* what;
    bool paced;
  } cases[] = {{"paced", true}, {"unpaced", false}};
  init(1000);
  for (const auto& c : cases) {
    kaSimTime().setPaced(c.paced);
    int best = -1;
    std::string late;
    for (int attempt = 0; attempt < 3 && best < kInTime; attempt++) {
      std::atomic<long> tick(0);
      std::atomic<long> sentTick(-1);
      std::atomic<long long> sentNs(0);
      std::atomic<int> taken(0);
      std::atomic<bool> done(false);
      std::vector<long long> delays;  // ticks (paced) or nanoseconds (unpaced)
      std::thread console([&] {
        for (int i = 0; i < kLines; i++) {
          // Just after a tick has begun.
          const long seen = tick.load();
          while (tick.load() == seen) {
            struct timespec t = {0, 20000};
            nanosleep(&t, nullptr);
          }
          sentTick.store(tick.load());
          sentNs.store(monotonicNs());
          const std::string line = "where " + std::to_string(i);
          user.out->writeChar(line.data(), static_cast<int>(line.size()));
          user.out->flush(KA_MSG_COMMAND_LINE);
          for (const long long until = monotonicMs() + 500; taken.load() <= i && monotonicMs() < until;)
            sleepMs(1);
          sleepMs(2);
        }
        done = true;
      });
      const float t[3] = {0, 0, 0};
      char line[64];
      while (!done) {
        SetTorque(t);
        WaitNextTick();
        tick++;
        if (RecvUserMessage(line, sizeof(line)) > 0) {
          delays.push_back(c.paced ? tick.load() - sentTick.load() : monotonicNs() - sentNs.load());
          taken++;
        }
      }
      console.join();
      int inTime = 0;
      late.clear();
      for (long long d : delays) {
        if (c.paced ? d <= 1 : d <= 1000000)
          inTime++;
        else
          late += " " + std::to_string(c.paced ? d : d / 1000) + (c.paced ? " ticks" : " us");
      }
      if (inTime > best) best = inTime;
      if (static_cast<int>(delays.size()) < kLines)
        late += " (" + std::to_string(kLines - delays.size()) + " lines never taken)";
    }
    EXPECT_GE(best, kInTime) << c.what << ": lines taken late in the last try:" << late;
  }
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
