// What a reader costs its caller and what it holds: it takes the stream into
// its own buffer, never does more than a small fixed amount of work in one
// call whatever a peer sends, and never delivers part of a message.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Loopback.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaSocket.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ::testing::HasSubstr;

// Both ends of a local stream. Nothing is in flight between them, so the
// bytes a call takes from the reader's end can be counted exactly.
struct Pair {
  KaSocket* mine = nullptr;  // the reader's end
  KaSocket* peer = nullptr;  // the end a test writes into
  Pair() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    mine = new KaSocket(fds[0]);
    peer = new KaSocket(fds[1]);
  }
  ~Pair() {
    delete mine;
    delete peer;
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
  int waitingForReader() {
    int n = 0;
    ioctl(mine->socketFD(), FIONREAD, &n);
    return n;
  }
  // Writes bytes until the stream holds no more; the bytes written.
  long fill(unsigned char byte) {
    std::vector<unsigned char> chunk(65536, byte);
    long total = 0;
    for (;;) {
      ssize_t n = send(peer->socketFD(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return total;
      total += n;
    }
  }
};

Bytes message(int type, int payload, unsigned char fillByte) {
  Bytes b(4 + payload, fillByte);
  b[0] = static_cast<unsigned char>((4 + payload) >> 8);
  b[1] = static_cast<unsigned char>(4 + payload);
  b[2] = static_cast<unsigned char>(type >> 8);
  b[3] = static_cast<unsigned char>(type);
  return b;
}

// ---- a flood costs each call a small fixed amount

struct FloodCase {
  const char* name;
  Bytes header;  // what comes in front of the flood
  unsigned char fill;
  int period;  // the flood is made of messages this long (0: no framing)
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class Flood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(Flood, EachCallTakesABoundedPieceAndTheStreamRecoversOnceItStops) {
  const FloodCase& c = GetParam();
  Pair pair;
  KaDataInput in(pair.mine, 1020);
  sendBytes(pair.peer->socketFD(), c.header);
  long flooded = pair.fill(c.fill);
  ASSERT_GT(flooded, 100000) << "the stream holds a flood";

  testing::internal::CaptureStderr();
  int calls = 0;
  auto drain = [&]() {
    for (; pair.waitingForReader() > 0 && calls < 100000; calls++) {
      int before = pair.waitingForReader();
      ASSERT_EQ(in.ready(), -1);
      int taken = before - pair.waitingForReader();
      ASSERT_GT(taken, 0) << "call " << calls;
      ASSERT_LE(taken, 8192) << "call " << calls;
    }
  };
  drain();
  if (c.period > 0 && flooded % c.period != 0) {
    // End the flood on a message boundary.
    sendBytes(pair.peer->socketFD(), Bytes(c.period - flooded % c.period, c.fill));
    drain();
  }
  EXPECT_GT(calls, 10);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("KaDataInput: ready() error"));
  EXPECT_EQ(err.find("ready() error"), err.rfind("ready() error")) << "reported once: " << err;

  // Once the flood has stopped and been read away, the next message is found.
  sendBytes(pair.peer->socketFD(), message(7, 3, 0x5A));
  int n = -1;
  for (int i = 0; i < 3 && n < 0; i++) n = in.ready();
  ASSERT_EQ(n, 3);
  EXPECT_EQ(in.type(), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, Flood,
    ::testing::Values(FloodCase{"BehindASizeOfZero", {0x00, 0x00, 0x00, 0x01}, 0x00, 0},
                      FloodCase{"BehindANegativeSize", {0xFF, 0xF0, 0x00, 0x01}, 0xFF, 0},
                      FloodCase{"OfOversizedMessages", {}, 0x7F, 0x7F7F}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// ---- the reader takes what is waiting and assembles messages itself

TEST(Assembly, OneCallTakesABurstOfMessagesAndTheRestComeOutOneByOne) {
  Pair pair;
  KaDataInput in(pair.mine, 1020);
  Bytes burst;
  for (int i = 0; i < 10; i++) {
    Bytes m = message(i, 20 + i, static_cast<unsigned char>(i));
    burst.insert(burst.end(), m.begin(), m.end());
  }
  sendBytes(pair.peer->socketFD(), burst);
  ASSERT_EQ(in.ready(), 20);
  EXPECT_EQ(pair.waitingForReader(), 0) << "the burst was taken at once";
  for (int i = 1; i < 10; i++) {
    ASSERT_EQ(in.ready(), 20 + i);
    EXPECT_EQ(in.type(), i);
    char got[40];
    in.readChar(got, 20 + i + 1);
    EXPECT_EQ(got[0], i);
    EXPECT_EQ(got[20 + i - 1], i);
    EXPECT_EQ(got[20 + i], 0) << "nothing of the next message shows past this one";
  }
  EXPECT_EQ(in.ready(), -1);
}

TEST(Assembly, AMessageArrivingOneByteAtATimeComesOutWholeOnce) {
  Pair pair;
  KaDataInput in(pair.mine, 1020);
  Bytes m = message(3, 52, 0x11);
  m[4] = 0x42;
  for (size_t i = 0; i + 1 < m.size(); i++) {
    sendBytes(pair.peer->socketFD(), {m[i]});
    ASSERT_EQ(in.ready(), -1) << "after byte " << i;
  }
  sendBytes(pair.peer->socketFD(), {m.back()});
  ASSERT_EQ(in.ready(), 52);
  char first;
  in.readChar(&first, 1);
  EXPECT_EQ(first, 0x42);
  EXPECT_EQ(in.ready(), -1);
}

TEST(Assembly, AMessageCutShortByThePeerClosingIsReportedAndNeverDelivered) {
  Pair pair;
  KaDataInput in(pair.mine, 1020);
  Bytes whole = message(2, 8, 0x33);
  Bytes cut = message(2, 100, 0x44);
  cut.resize(30);
  Bytes both = whole;
  both.insert(both.end(), cut.begin(), cut.end());
  sendBytes(pair.peer->socketFD(), both);
  pair.peer->close();

  testing::internal::CaptureStderr();
  EXPECT_EQ(in.ready(), 8);
  for (int i = 0; i < 5; i++) EXPECT_EQ(in.ready(), -1);
  int stale = -1;
  in.readInt(&stale, 1);
  EXPECT_EQ(stale, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("KaDataInput: ready() error"));
  EXPECT_EQ(err.find("ready() error"), err.rfind("ready() error")) << err;
}

TEST(Assembly, APeerThatClosesBetweenMessagesIsNoError) {
  Pair pair;
  KaDataInput in(pair.mine, 1020);
  sendBytes(pair.peer->socketFD(), message(2, 8, 0x33));
  pair.peer->close();
  testing::internal::CaptureStderr();
  EXPECT_EQ(in.ready(), 8);
  EXPECT_EQ(in.ready(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Assembly, ANewCapacityKeepsTheBytesAlreadyTaken) {
  Pair pair;
  KaDataInput in(pair.mine, 1020);
  Bytes two = message(1, 4, 0x01);
  Bytes second = message(2, 6, 0x02);
  two.insert(two.end(), second.begin(), second.end());
  two.push_back(0x00);  // the first byte of a third message
  sendBytes(pair.peer->socketFD(), two);
  ASSERT_EQ(in.ready(), 4);
  EXPECT_EQ(in.bufferSize(16), 1);
  ASSERT_EQ(in.ready(), 6);
  EXPECT_EQ(in.type(), 2);
  sendBytes(pair.peer->socketFD(), {0x05, 0x00, 0x09, 0x77});
  ASSERT_EQ(in.ready(), 1);
  EXPECT_EQ(in.type(), 9);
}

TEST(Assembly, PeekAndSelectSeeWhatTheReaderHoldsAsWellAsTheSocket) {
  Pair pair;
  KaDataInput in(pair.mine, 1020);
  Bytes a = message(1, 2, 0xAA);
  Bytes b = message(2, 2, 0xBB);
  Bytes ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  sendBytes(pair.peer->socketFD(), ab);
  ASSERT_EQ(in.ready(), 2);  // b is now held by the reader, none on the socket
  EXPECT_EQ(in.Peek(), 0);
  EXPECT_EQ(in.select(0), 1) << "a whole message is held";

  sendBytes(pair.peer->socketFD(), {0x00, 0x05});
  unsigned char head[8];
  EXPECT_EQ(in.Peek(head, 8), 8);
  EXPECT_EQ(Bytes(head, head + 8), (Bytes{0x00, 0x06, 0x00, 0x02, 0xBB, 0xBB, 0x00, 0x05}));
  EXPECT_EQ(in.Peek(head, 9), 8) << "fewer than asked: nothing copied";
  EXPECT_EQ(in.Peek(head, -1), 8) << "a negative count copies nothing";
  ASSERT_EQ(in.ready(), 2);
  EXPECT_EQ(in.type(), 2);
  EXPECT_EQ(in.ready(), -1);
  EXPECT_EQ(in.Peek(), 0);
  EXPECT_EQ(in.select(0), 0) << "only part of a message is held";
}

}  // namespace
