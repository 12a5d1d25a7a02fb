/*
 * Checks the message format from both ends over a real TCP loopback connection: the bytes a
 * KaDataOutput sends, and what a KaDataInput makes of bytes written to it, well formed or broken.
 * A message is a big-endian 16-bit size that counts its own four header bytes, a big-endian 16-bit
 * type, then the payload. A test packs items and calls flush(type) to send them, or writes raw
 * bytes to the peer's descriptor. It then calls ready() until that gives the payload length
 * instead of -1, and after that type() and the read calls serve the message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "Loopback.h"
#include "WireGolden.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ::testing::HasSubstr;

// Polls the reader until a message is complete (at most about a second).
int awaitMessage(KaDataInput& in, int fd) {
  // ready() comes before poll() because the reader may already hold a whole message in its own
  // buffer, with nothing left on the socket to wake the poll. A hundred rounds of at most 10 ms
  // give the limit of about a second.
  for (int i = 0; i < 100; i++) {
    int n = in.ready();
    if (n >= 0) return n;
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 10);
  }
  return -1;
}

// ---- what a writer puts on the wire, and the core reader makes of it

class WireFormat : public ::testing::TestWithParam<WireGolden> {};

// The write calls and flush() both count payload bytes without the header. Two shorts and two
// chars pack 2 + 2 + 1 + 1 = 6, flush() returns 6, and 10 bytes travel.
TEST_P(WireFormat, WriterSendsExactlyTheseBytes) {
  const WireGolden& g = GetParam();
  Loopback link;
  KaDataOutput out(link.client, 1020);
  int packed = 0;
  for (const WireItem& item : g.items) {
    switch (item.kind) {
      case kWireChar: {
        char v = static_cast<char>(item.value);
        packed += out.writeChar(&v, 1);
        break;
      }
      case kWireShort: {
        short v = static_cast<short>(item.value);
        packed += out.writeShort(&v, 1);
        break;
      }
      case kWireInt: {
        int v = static_cast<int>(item.value);
        packed += out.writeInt(&v, 1);
        break;
      }
      case kWireLong: {
        long v = static_cast<long>(item.value);
        packed += out.writeLong(&v, 1);
        break;
      }
      case kWireFloat: {
        float v = static_cast<float>(item.value);
        packed += out.writeFloat(&v, 1);
        break;
      }
      case kWireDouble:
        packed += out.writeDouble(&item.value, 1);
        break;
    }
  }
  EXPECT_EQ(out.flush(g.type), packed);
  EXPECT_EQ(recvBytes(link.served->socketFD(), g.wire.size()), g.wire);
  // recvBytes() stops at the expected length, so surplus bytes behind a correct message would show
  // up here and nowhere else.
  EXPECT_EQ(waiting(link.served->socketFD()), 0);
}

// The golden bytes go straight to the socket without a KaDataOutput, so a mistake shared by writer
// and reader cannot cancel itself out.
TEST_P(WireFormat, TheCoreReaderMakesTheseItemsOfThem) {
  const WireGolden& g = GetParam();
  Loopback link;
  KaDataInput in(link.served, 1020);
  sendBytes(link.client->socketFD(), g.wire);
  ASSERT_EQ(awaitMessage(in, link.served->socketFD()), static_cast<int>(g.wire.size()) - 4);
  // The type field is read as a signed 16-bit number, so a message sent with type 0xFFFE reports
  // -2.
  EXPECT_EQ(in.type(), g.typeRead);
  for (const WireItem& item : g.items) EXPECT_EQ(readWireItem(in, item.kind), item.value);
}

// Each golden runs through both tests above. Its name becomes part of the test name, so names must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Messages, WireFormat, ::testing::ValuesIn(wireGoldens()),
                         [](const ::testing::TestParamInfo<WireGolden>& info) {
                           return wireGoldenName(info.param);
                         });

// ---- what a reader makes of the wire

class Framing : public ::testing::Test {
protected:
  // The order of these members matters: the writer and the reader are built from the link's
  // sockets, so the link has to be constructed before them and is destroyed after them.
  Loopback link;
  KaDataOutput out{link.client, 1020};
  KaDataInput in{link.served, 1020};
  int peer() { return link.client->socketFD(); }
  int fd() { return link.served->socketFD(); }
};

TEST_F(Framing, EveryItemKindSurvivesTheRoundTrip) {
  char c[3] = {'x', -5, 0};
  short s[2] = {-32768, 32767};
  int i[2] = {-123456789, 0x7FFFFFFF};
  long l[1] = {-7};
  float f[2] = {-1.5f, 3.25e-20f};
  double d[2] = {kWirePi, -1.0e300};
  int packed = out.writeChar(c, 3) + out.writeShort(s, 2) + out.writeInt(i, 2) + out.writeLong(l, 1) +
               out.writeFloat(f, 2) + out.writeDouble(d, 2);
  ASSERT_EQ(out.flush(9), packed);

  ASSERT_EQ(awaitMessage(in, fd()), packed);
  EXPECT_EQ(in.type(), 9);
  char c2[3];
  short s2[2];
  int i2[2];
  long l2[1];
  float f2[2];
  double d2[2];
  EXPECT_EQ(in.readChar(c2, 3), 3);
  EXPECT_EQ(in.readShort(s2, 2), 4);
  EXPECT_EQ(in.readInt(i2, 2), 8);
  // A long takes four bytes on the wire whatever its size in memory, so -7 also has to come back
  // with its sign extended.
  EXPECT_EQ(in.readLong(l2, 1), 4);
  EXPECT_EQ(in.readFloat(f2, 2), 8);
  EXPECT_EQ(in.readDouble(d2, 2), 16);
  EXPECT_EQ(std::string(c2, 3), std::string(c, 3));
  EXPECT_EQ(s2[0], s[0]);
  EXPECT_EQ(s2[1], s[1]);
  EXPECT_EQ(i2[0], i[0]);
  EXPECT_EQ(i2[1], i[1]);
  EXPECT_EQ(l2[0], -7);
  EXPECT_EQ(f2[0], f[0]);
  EXPECT_EQ(f2[1], f[1]);
  EXPECT_EQ(d2[0], d[0]);
  EXPECT_EQ(d2[1], d[1]);
}

TEST_F(Framing, ReadyReportsNothingUntilTheWholeMessageArrived) {
  // A first message leaves its payload in the reader's buffer.
  sendBytes(peer(), {0x00, 0x08, 0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xAA});
  ASSERT_EQ(awaitMessage(in, fd()), 4);

  sendBytes(peer(), {0x00});
  ASSERT_EQ(waiting(fd()), 1);
  EXPECT_EQ(in.ready(), -1);

  // Together with the 0x00 sent before, this completes the size 0x000C = 12 and the type 7, and
  // brings two of the eight payload bytes.
  sendBytes(peer(), {0x0C, 0x00, 0x07, 0x01, 0x02});
  ASSERT_EQ(waiting(fd()), 5) << "the reader holds the first byte already";
  EXPECT_EQ(in.ready(), -1);
  // Starting from -1 shows that the read really stores a zero. Bytes left over from the first
  // message would give 0xAAAAAAAA.
  int stale = -1;
  in.readInt(&stale, 1);
  EXPECT_EQ(stale, 0) << "the buffer is cleared once a new header has arrived";

  sendBytes(peer(), {0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  ASSERT_EQ(awaitMessage(in, fd()), 8);
  EXPECT_EQ(in.type(), 7);
  int v[2];
  in.readInt(v, 2);
  EXPECT_EQ(v[0], 0x01020304);
  EXPECT_EQ(v[1], 0x05060708);
}

TEST_F(Framing, TwoMessagesBackToBackAreReportedOneByOne) {
  sendBytes(peer(), {0x00, 0x06, 0x00, 0x01, 0x11, 0x22, 0x00, 0x05, 0x00, 0x02, 0x33});
  ASSERT_EQ(waiting(fd()), 11);
  // All 11 bytes (6 + 5) are known to have arrived, so a single ready() call has to be enough for
  // each message, with no polling in between.
  ASSERT_EQ(in.ready(), 2);
  EXPECT_EQ(in.type(), 1);
  short s;
  in.readShort(&s, 1);
  EXPECT_EQ(s, 0x1122);
  ASSERT_EQ(in.ready(), 1);
  EXPECT_EQ(in.type(), 2);
  char c;
  in.readChar(&c, 1);
  EXPECT_EQ(c, 0x33);
  EXPECT_EQ(in.ready(), -1);
}

TEST_F(Framing, ReadingPastThePayloadGivesZerosAndPastTheBufferNothing) {
  char three[3] = {1, 2, 3};
  int packed = out.writeChar(three, 3);
  ASSERT_EQ(out.flush(0), packed);
  ASSERT_EQ(awaitMessage(in, fd()), 3);
  char got[7];
  EXPECT_EQ(in.readChar(got, 7), 7);
  EXPECT_EQ(std::string(got, 7), std::string("\1\2\3\0\0\0\0", 7));

  // The buffer holds 1024 bytes, 11 of them read: 127 doubles do not fit.
  double far[127];
  // The non-zero start value shows that a refused read still writes a zero to the output. The
  // refusal must not move the read position either: 1024 - 11 leaves 1013 bytes, too few for 127 *
  // 8 = 1016 but enough for the 1008 read next.
  far[0] = 5.0;
  EXPECT_EQ(in.readDouble(far, 127), 0);
  EXPECT_EQ(far[0], 0.0);
  EXPECT_EQ(in.readDouble(far, 126), 1008);
}

TEST_F(Framing, SelectWaitsUntilBytesArriveOrTheTimeIsUp) {
  struct timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  EXPECT_EQ(in.select(50), 0);
  clock_gettime(CLOCK_MONOTONIC, &after);
  // The division cuts off part of a millisecond, so 49 is accepted for a wait of 50.
  EXPECT_GE((after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000, 49);
  sendBytes(peer(), {0x00});
  EXPECT_EQ(in.select(1000), 1);
}

// ---- a writer never grows a message past its capacity

TEST(WriterCapacity, PackBeyondCapacityIsRefusedAndTheMessageIsDroppedWhole) {
  Loopback link;
  KaDataOutput out(link.client, 8);
  int v[3] = {1, 2, 3};
  // Both streams are captured because the refused pack is reported on stdout and the failed flush
  // on stderr.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int packed = out.writeInt(v, 2);
  EXPECT_EQ(packed, 8);
  EXPECT_EQ(out.writeInt(v + 2, 1), 0);
  EXPECT_EQ(out.writeChar("x", 1), 0) << "nothing is packed after a refusal, so no hole is left";
  EXPECT_NE(out.flush(4), packed);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("KaDataOutput: Pack() beyond capacity"));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("KaDataOutput: flush() error: Message too long"));
  // Not even a header may have gone out, or the peer would wait for a payload that does not come.
  EXPECT_EQ(waiting(link.served->socketFD()), 0);

  // The next message is built and sent as usual.
  EXPECT_EQ(out.writeInt(v + 2, 1), 4);
  EXPECT_EQ(out.flush(4), 4);
  EXPECT_EQ(recvBytes(link.served->socketFD(), 8), (Bytes{0x00, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03}));
}

TEST(WriterCapacity, PackOfAnItemSizeThatIsNoneOfTheFourStops) {
  Loopback link;
  KaDataOutput out(link.client, 8);
  int v = 0;
  // The pattern is the text of the failed condition. Its bars are escaped because a plain bar
  // means "or" in a regular expression.
  EXPECT_DEATH(out.Pack(&v, 1, 3),
               "itemSize == 1 \\|\\| itemSize == 2 \\|\\| itemSize == 4 \\|\\| itemSize == 8");
}

TEST(WriterPeerGone, SendingToAPeerThatHasGoneReportsInsteadOfKillingTheProcess) {
  Loopback link;
  KaDataOutput out(link.client, 1020);
  link.server.close();
  link.served->close();  // the peer goes away
  testing::internal::CaptureStderr();
  int failures = 0;
  char line[1000] = {};
  // The first sends may still succeed, since the kernel accepts bytes until it learns that the
  // peer is gone. That is why the loop repeats and one failure is enough. Writing on after that
  // raises SIGPIPE unless it is suppressed, and its default action ends the process.
  for (int i = 0; i < 20; i++) {
    int packed = out.writeChar(line, sizeof(line));
    if (out.flush(2) != packed) failures++;
  }
  EXPECT_GT(failures, 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("KaDataOutput: flush() error"));
}

// ---- a reader stays in step with a stream that breaks the format

struct HostileCase {
  const char* name;
  Bytes junk;
  bool validFollowsAtOnce;  // the good message is in the same write as the junk
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileHeader : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileHeader, IsReportedOnceAndTheNextGoodMessageArrives) {
  const HostileCase& c = GetParam();
  Loopback link;
  KaDataInput in(link.served, 32);  // messages of at most 36 bytes
  const Bytes good = {0x00, 0x08, 0x00, 0x06, 0xCA, 0xFE, 0xBA, 0xBE};
  Bytes first = c.junk;
  if (c.validFollowsAtOnce) first.insert(first.end(), good.begin(), good.end());

  testing::internal::CaptureStderr();
  sendBytes(link.client->socketFD(), first);
  // Called for its wait, not its result: the junk should have arrived before the first ready().
  waiting(link.served->socketFD());
  int n = -1, calls = 0;
  // A size below four does not tell where the junk ends, so one ready() call must clear away the
  // junk before the good message is sent. An oversized message announces its length, so the good
  // one may follow in the same write.
  if (!c.validFollowsAtOnce) {
    EXPECT_EQ(in.ready(), -1);
    sendBytes(link.client->socketFD(), good);
  }
  for (; calls < 100 && n < 0; calls++) {
    n = in.ready();
    if (n < 0) {
      struct pollfd p = {link.served->socketFD(), POLLIN, 0};
      poll(&p, 1, 10);
    }
  }
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(n, 4);
  EXPECT_EQ(in.type(), 6);
  unsigned int v = 0;
  in.readInt(reinterpret_cast<int*>(&v), 1);
  EXPECT_EQ(v, 0xCAFEBABEu);
  EXPECT_EQ(in.ready(), -1);

  const std::string text = "KaDataInput: ready() error";
  size_t first_at = err.find(text);
  EXPECT_NE(first_at, std::string::npos) << err;
  EXPECT_EQ(err.find(text, first_at + 1), std::string::npos) << "reported once: " << err;
}

// The body is as long as announced, and the reader has to skip it by count. If it looked for
// headers in there, the zeros would pass for sizes of 0 and bytes 50 and 51 for a size of 1, and
// the error would be reported more than once.
Bytes oversized() {
  Bytes b = {0x00, 0x64, 0x00, 0x06};  // 100 bytes announced, 36 the most
  b.resize(100, 0x00);
  b[50] = 0x00;  // body bytes that would look like a bad header
  b[51] = 0x01;
  return b;
}

// As signed 16-bit sizes, 0xFFFF is -1 and 0x8000 is -32768. The latter comes without a type
// field, so the size alone must be enough to reject it; otherwise the start of the good message
// would be taken for the rest of the header.
INSTANTIATE_TEST_SUITE_P(
    Reader, HostileHeader,
    ::testing::Values(HostileCase{"SizeZero", {0x00, 0x00, 0x00, 0x06, 0x01}, false},
                      HostileCase{"SizeThree", {0x00, 0x03, 0x00, 0x06}, false},
                      HostileCase{"SizeNegative", {0xFF, 0xFF, 0x00, 0x06, 0x00, 0x08}, false},
                      HostileCase{"SizeMostNegative", {0x80, 0x00}, false},
                      HostileCase{"SizeAboveCapacity", oversized(), true},
                      HostileCase{"SizeAboveCapacityArrivingLater", oversized(), false}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(HostileHeaderSplit, AnOversizedMessageTrickledInPiecesIsDroppedAndTheStreamStaysInStep) {
  Loopback link;
  KaDataInput in(link.served, 32);
  Bytes big = oversized();
  testing::internal::CaptureStderr();
  // The 100 bytes go out as 30, 30, 30 and 10, so the reader has to remember between calls how
  // much is still to be skipped.
  for (size_t at = 0; at < big.size(); at += 30) {
    Bytes piece(big.begin() + at, big.begin() + std::min(big.size(), at + 30));
    sendBytes(link.client->socketFD(), piece);
    waiting(link.served->socketFD());
    EXPECT_EQ(in.ready(), -1);
  }
  sendBytes(link.client->socketFD(), {0x00, 0x05, 0x00, 0x02, 0x7F});
  EXPECT_EQ(awaitMessage(in, link.served->socketFD()), 1);
  EXPECT_EQ(in.type(), 2);
  // The text is not checked, but the capture has to be ended, because GoogleTest allows one stderr
  // capture at a time.
  testing::internal::GetCapturedStderr();
}

}  // namespace
