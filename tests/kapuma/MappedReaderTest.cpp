/*
 * Feeds byte streams into one end of a loopback link and checks what the mapped reader makes of
 * them at the other. Tests poll ready() and then take the message with GetMsg(): a result of zero
 * or more is the full message size with its header, -1 means nothing is complete, and -2 that the
 * peer left in the middle of a message. The core reader and both writers serve as counterparts for
 * the item types. Later tests send bad sizes, cut messages and floods, and check when a message
 * already handed out stops being valid.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "../network/Loopback.h"
#include "../network/WireGolden.h"
#include "kaPuma/KaDataInput.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/unitMsg.h"

namespace {

using Bytes = std::vector<unsigned char>;
using MappedReader = kaPuma::KaDataInput;

// Polls until a message is complete or was cut (generous: a loaded machine).
int awaitReady(MappedReader& in, int fd) {
  // A size or -2 ends the wait. Any other answer waits up to 10 ms for input and tries again, so
  // the 500 rounds take about five seconds at most.
  int n = -1;
  for (int i = 0; i < 500; i++) {
    n = in.ready();
    if (n >= 0 || n == -2) return n;
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 10);
  }
  return n;
}

// The core reader's ready() counts the payload alone, without the four header bytes the mapped
// reader includes, so the two waits give different numbers for the same message.
int awaitCore(KaDataInput& in, int fd) {
  for (int i = 0; i < 500; i++) {
    int n = in.ready();
    if (n >= 0) return n;
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 10);
  }
  return -1;
}

// Waits until at least count bytes are waiting on fd.
bool awaitWaiting(int fd, int count) {
  // Tests call this before a single ready(): otherwise a -1 could just mean that the bytes had not
  // arrived yet, and the check of a partial message would prove nothing.
  for (int i = 0; i < 500; i++)
    if (waiting(fd) >= count) return true;
  return false;
}

// Writes the size and the type as two big-endian bytes each, so size 12 and type 7 become 00 0C 00
// 07. The size is taken as given and need not match the payload, which lets a test announce
// whatever length it wants.
Bytes frame(int size, int type, const Bytes& payload) {
  Bytes b = {static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size),
             static_cast<unsigned char>(type >> 8), static_cast<unsigned char>(type)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// The announced size includes the header: eight bytes of payload give 12, an empty payload gives
// 4.
Bytes frame(int type, const Bytes& payload) {
  return frame(static_cast<int>(payload.size()) + 4, type, payload);
}

// The two readers are two classes; a program may hold both.
static_assert(!std::is_same<::KaDataInput, kaPuma::KaDataInput>::value, "the two readers must stay apart");

// Each test gets a fresh link but builds its own reader, because the capacities differ. Inside the
// fixture, send() hides the socket call of that name.
class MappedReaderTest : public ::testing::Test {
protected:
  Loopback link;
  int fd() { return link.served->socketFD(); }
  void send(const Bytes& b) { sendBytes(link.client->socketFD(), b); }
};

// ---- framing

// The robot-side reader makes of every golden message what the core reader
// makes of it (the same table drives the writer's and the core reader's tests).
class MappedWire : public ::testing::TestWithParam<WireGolden> {};

// The message object's reads under the names the golden table uses.
struct MessageItems {
  // A reference, so that the reads act on the caller's message itself.
  CMappedMsg& m;
  int readChar(char* v, int n) { return m.ReadChar(v, n); }
  int readShort(short* v, int n) { return m.ReadShort(v, n); }
  int readInt(int* v, int n) { return m.ReadInt(v, n); }
  int readLong(long* v, int n) { return m.ReadLong(v, n); }
  int readFloat(float* v, int n) { return m.ReadFloat(v, n); }
  int readDouble(double* v, int n) { return m.ReadDouble(v, n); }
};

TEST_P(MappedWire, MakesTheseItemsOfTheseBytes) {
  const WireGolden& g = GetParam();
  Loopback link;
  MappedReader in(link.served, 1020);
  sendBytes(link.client->socketFD(), g.wire);
  ASSERT_EQ(awaitReady(in, link.served->socketFD()), static_cast<int>(g.wire.size()));
  CMappedMsg m = in.GetMsg();
  EXPECT_EQ(m.ReadMessageType(), g.typeRead);
  MessageItems items{m};
  // The items are read in table order, each from where the one before it ended, so one read of the
  // wrong width also upsets those behind it.
  for (const WireItem& item : g.items) EXPECT_EQ(readWireItem(items, item.kind), item.value);
}

// Makes one test of each golden message, named by wireGoldenName. GoogleTest needs these names to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, MappedWire, ::testing::ValuesIn(wireGoldens()),
                         [](const ::testing::TestParamInfo<WireGolden>& info) {
                           return wireGoldenName(info.param);
                         });

TEST_F(MappedReaderTest, ATwelveByteMessageIsReportedWholeWithItsType) {
  MappedReader in(link.served, 1020);
  send(frame(7, {0, 0, 0, 1, 0, 0, 0, 2}));
  // Four bytes of header and two ints of four bytes each.
  ASSERT_EQ(awaitReady(in, fd()), 12);
  CMappedMsg m = in.GetMsg();
  EXPECT_EQ(m.GetBufSize(), 12);
  EXPECT_EQ(m.ReadMessageType(), 7);
  EXPECT_EQ(m.ReadInt(), 1);
  EXPECT_EQ(m.ReadInt(), 2);
  EXPECT_EQ(m.ReadInt(), 0);  // past the end
}

TEST_F(MappedReaderTest, APartBodyIsNothingYetAndTheWholeIsTheFullSizeNeverZero) {
  MappedReader in(link.served, 1020);
  Bytes whole = frame(3, {1, 2, 3, 4, 5, 6, 7, 8});
  // Seven bytes are the whole header and three of the eight payload bytes: the size is known, but
  // the message is not complete.
  send(Bytes(whole.begin(), whole.begin() + 7));
  ASSERT_TRUE(awaitWaiting(fd(), 7));
  EXPECT_EQ(in.ready(), -1);
  EXPECT_EQ(in.GetMsg().GetBufSize(), 0);  // nothing complete to hand out
  send(Bytes(whole.begin() + 7, whole.end()));
  int n = awaitReady(in, fd());
  EXPECT_EQ(n, 12);
  char* raw = nullptr;
  CMappedMsg m = in.GetMsg();
  // The raw form starts at the header, so it can be compared with everything that was sent.
  ASSERT_EQ(m.GetRawMsg(raw), 12);
  EXPECT_EQ(Bytes(raw, raw + 12), whole);
}

TEST_F(MappedReaderTest, AHeaderSplitAcrossReadsIsPutTogether) {
  MappedReader in(link.served, 1020);
  Bytes whole = frame(0x0102, {9, 8, 7});
  send(Bytes(whole.begin(), whole.begin() + 1));
  ASSERT_TRUE(awaitWaiting(fd(), 1));
  EXPECT_EQ(in.ready(), -1);
  send(Bytes(whole.begin() + 1, whole.begin() + 3));
  // Two bytes, not three: the first is expected to have left the socket with the ready() call
  // above.
  ASSERT_TRUE(awaitWaiting(fd(), 2));
  EXPECT_EQ(in.ready(), -1);
  send(Bytes(whole.begin() + 3, whole.end()));
  ASSERT_EQ(awaitReady(in, fd()), 7);
  CMappedMsg m = in.GetMsg();
  EXPECT_EQ(m.ReadMessageType(), 0x0102);
  char c[3];
  EXPECT_EQ(m.ReadChar(c, 3), 3);
  EXPECT_EQ(Bytes(c, c + 3), (Bytes{9, 8, 7}));
}

TEST_F(MappedReaderTest, MessagesBackToBackAreReportedOneByOne) {
  MappedReader in(link.served, 1020);
  Bytes both = frame(1, {0, 0, 0, 11});
  // A header with nothing behind it, the shortest valid message.
  Bytes second = frame(2, {});
  both.insert(both.end(), second.begin(), second.end());
  send(both);
  ASSERT_EQ(awaitReady(in, fd()), 8);
  CMappedMsg first = in.GetMsg();
  EXPECT_EQ(first.ReadMessageType(), 1);
  EXPECT_EQ(first.ReadInt(), 11);
  ASSERT_EQ(awaitReady(in, fd()), 4);
  EXPECT_EQ(in.GetMsg().ReadMessageType(), 2);
  // GetMsg() does not use the message up: a second call without a ready() in between gives the
  // same one.
  EXPECT_EQ(in.GetMsg().GetBufSize(), 4);
}

// ---- every item type across the two families

// One message of every item type, with the values that break careless coders.
struct Items {
  char c[3] = {'A', '\0', static_cast<char>(0xFF)};
  short s[3] = {SHRT_MIN, -1, SHRT_MAX};
  int i[3] = {INT_MIN, -2, INT_MAX};
  // The values stay within 32 bits, because on a platform with a 64-bit long a larger one could
  // not come back equal.
  long l[3] = {INT32_MIN, 0x01020304, INT32_MAX};  // a long travels as 32 bits
  float f[5] = {1.0f, -0.0f, 1e-45f, INFINITY, NAN};
  double d[5] = {3.14159265358979311600, -1e300, 5e-324, -INFINITY, NAN};
  char str[6] = "hello";
};

// The floating-point items are compared as bytes because == would take 0 for -0 and would fail on
// a NaN that arrived intact.
void expectSame(const Items& a, const Items& b) {
  EXPECT_EQ(memcmp(a.c, b.c, sizeof(a.c)), 0);
  EXPECT_EQ(memcmp(a.s, b.s, sizeof(a.s)), 0);
  EXPECT_EQ(memcmp(a.i, b.i, sizeof(a.i)), 0);
  for (int k = 0; k < 3; k++) EXPECT_EQ(a.l[k], b.l[k]);
  EXPECT_EQ(memcmp(a.f, b.f, sizeof(a.f)), 0);  // bit for bit: -0, NaN
  EXPECT_EQ(memcmp(a.d, b.d, sizeof(a.d)), 0);
  EXPECT_STREQ(a.str, b.str);
}

TEST_F(MappedReaderTest, EveryItemTypeFromTheCoreWriterReadsBackEqual) {
  Items sent;
  KaDataOutput out(link.client, 1020);
  int packed = out.writeChar(sent.c, 3) + out.writeShort(sent.s, 3) + out.writeInt(sent.i, 3) +
               out.writeLong(sent.l, 3) + out.writeFloat(sent.f, 5) + out.writeDouble(sent.d, 5) +
               out.writeChar(sent.str, 6);
  // flush() returns the payload bytes: 3 + 6 + 12 + 12 + 20 + 40 + 6 = 99. The reader then reports
  // 103, with the header.
  ASSERT_EQ(out.flush(0x1234), packed);

  MappedReader in(link.served, 1020);
  ASSERT_EQ(awaitReady(in, fd()), packed + 4);
  CMappedMsg m = in.GetMsg();
  EXPECT_EQ(m.ReadMessageType(), 0x1234);
  Items got;
  // A new Items already holds the expected values, so without clearing it a read that stored
  // nothing would still pass.
  memset(static_cast<void*>(&got), 0, sizeof(got));
  EXPECT_EQ(m.ReadChar(got.c, 3) + m.ReadShort(got.s, 3) + m.ReadInt(got.i, 3) + m.ReadLong(got.l, 3) +
                m.ReadFloat(got.f, 5) + m.ReadDouble(got.d, 5) + m.ReadString(got.str, 6),
            packed);
  expectSame(sent, got);
}

TEST_F(MappedReaderTest, EveryItemTypeFromCMsgReadsBackEqualThroughTheCoreReader) {
  Items sent;
  CMsg m;
  int written = m.WriteChar(sent.c, 3) + m.WriteShort(sent.s, 3) + m.WriteInt(sent.i, 3) +
                m.WriteLong(sent.l, 3) + m.WriteFloat(sent.f, 5) + m.WriteDouble(sent.d, 5) +
                m.WriteString(sent.str);
  // The type can be set after the items, since it has its own place in the header. A negative one
  // checks that the sign survives the 16 bits.
  m.WriteMessageType(-3);
  char* raw = nullptr;
  int size = m.GetRawMsg(raw);
  ASSERT_EQ(size, written + 4);
  send(Bytes(raw, raw + size));

  KaDataInput in(link.served, 1020);
  // Only the payload is counted here, so the header's four bytes do not appear.
  ASSERT_EQ(awaitCore(in, fd()), written);
  EXPECT_EQ(in.type(), -3);
  Items got;
  memset(static_cast<void*>(&got), 0, sizeof(got));
  EXPECT_EQ(in.readChar(got.c, 3) + in.readShort(got.s, 3) + in.readInt(got.i, 3) + in.readLong(got.l, 3) +
                in.readFloat(got.f, 5) + in.readDouble(got.d, 5) + in.readChar(got.str, 6),
            written);
  expectSame(sent, got);
}

TEST_F(MappedReaderTest, TheSingleValueFormsRoundTrip) {
  CMsg m;
  m.WriteInt(-123456);
  m.WriteFloat(2.5f);
  m.WriteMessageType(5);
  char* raw = nullptr;
  int size = m.GetRawMsg(raw);
  send(Bytes(raw, raw + size));
  MappedReader in(link.served, 1020);
  // An int, a float and the header, four bytes each.
  ASSERT_EQ(awaitReady(in, fd()), 12);
  CMappedMsg got = in.GetMsg();
  EXPECT_EQ(got.ReadMessageType(), 5);
  EXPECT_EQ(got.ReadInt(), -123456);
  EXPECT_EQ(got.ReadFloat(), 2.5f);
}

// ---- hostile streams

struct HostileCase {
  const char* name;
  Bytes bad;        // what the peer sends first
  bool needsPause;  // the reader can only find the next header after a lull
};

// GoogleTest finds this function by the argument's type and prints the case's name instead of a
// dump of its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// A fixed pattern, the low byte of k * 37: 0, 37, 74 and so on, with 259 wrapping to 3 at k = 7.
// Each run therefore sends the same bytes.
Bytes junk(int n) {
  Bytes b;
  for (int k = 0; k < n; k++) b.push_back(static_cast<unsigned char>(k * 37));
  return b;
}

// The first argument is a copy, so the caller's bytes stay as they were.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class HostileStream : public ::testing::TestWithParam<HostileCase> {
protected:
  Loopback link;
};

// The reader holds 16 bytes of payload (20 with the header).
TEST_P(HostileStream, ABadHeaderDropsWhatItMustAndTheNextMessageComesWhole) {
  const HostileCase& c = GetParam();
  int fd = link.served->socketFD();
  MappedReader in(link.served, 16);
  Bytes good = frame(9, {0, 0, 0, 42});

  // A good message first, so a stale one could be handed out after the bad.
  sendBytes(link.client->socketFD(), good);
  // The message is reported but not fetched, so the reader still holds it when the bad header
  // arrives.
  ASSERT_EQ(awaitReady(in, fd), 8);

  // Such a size does not tell where the next message starts. The reader has to discard until the
  // socket is empty, and the good message may only follow after that, or it would be discarded
  // too.
  if (c.needsPause) {
    sendBytes(link.client->socketFD(), c.bad);
    ASSERT_TRUE(awaitWaiting(fd, static_cast<int>(c.bad.size())));
    for (int k = 0; k < 100 && waiting(fd) > 0; k++) EXPECT_EQ(in.ready(), -1);
    EXPECT_EQ(waiting(fd), 0);
    // One more call, on the empty socket, lets the reader see the lull before new bytes arrive.
    EXPECT_EQ(in.ready(), -1);
    EXPECT_EQ(in.GetMsg().GetBufSize(), 0) << "a stale message was handed out";
    sendBytes(link.client->socketFD(), good);
  } else {
    // Sent in one piece: the announced length alone must lead the reader to the good header.
    sendBytes(link.client->socketFD(), cat(c.bad, good));
  }
  ASSERT_EQ(awaitReady(in, fd), 8);
  CMappedMsg m = in.GetMsg();
  EXPECT_EQ(m.ReadMessageType(), 9);
  EXPECT_EQ(m.ReadInt(), 42);
  // Nothing of the bad bytes may turn up later as a further message.
  EXPECT_EQ(in.ready(), -1);
}

// The announced sizes are 0, 3, 0xFFF0 (-16 as a signed 16-bit number), 100 and 32767. The first
// three are below the header's own four bytes and give no distance to skip; the other two exceed
// the 20 bytes the reader holds but do give one.
INSTANTIATE_TEST_SUITE_P(
    Streams, HostileStream,
    ::testing::Values(HostileCase{"SizeZero", cat(Bytes{0x00, 0x00, 0x00, 0x01}, junk(40)), true},
                      HostileCase{"SizeBelowTheHeader", cat(Bytes{0x00, 0x03, 0x00, 0x01}, junk(9)), true},
                      HostileCase{"NegativeSize", cat(Bytes{0xFF, 0xF0, 0x00, 0x01}, junk(30)), true},
                      // Larger than the buffer: dropped by its announced length, so the next
                      // message right behind it is found without a lull; its junk holds
                      // bytes that would pass for headers.
                      HostileCase{"LargerThanTheBuffer", frame(1, junk(96)), false},
                      HostileCase{"LargestSize", frame(32767, 1, junk(32763)), false}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST_F(MappedReaderTest, AnOversizedMessageArrivingInPiecesIsDroppedInStep) {
  MappedReader in(link.served, 16);
  Bytes big = frame(1, junk(200));
  Bytes good = frame(4, {1, 2});
  // The message has 204 bytes. After these 50 the reader must remember, from one call to the next,
  // how many are still to be dropped; a miscount would make it take junk for a header or lose part
  // of the good message.
  send(Bytes(big.begin(), big.begin() + 50));
  ASSERT_TRUE(awaitWaiting(fd(), 50));
  EXPECT_EQ(in.ready(), -1);
  send(cat(Bytes(big.begin() + 50, big.end()), good));
  ASSERT_EQ(awaitReady(in, fd()), 6);
  EXPECT_EQ(in.GetMsg().ReadMessageType(), 4);
}

TEST_F(MappedReaderTest, AFloodBehindABadHeaderCostsEachCallABoundedAmount) {
  MappedReader in(link.served, 1020);
  const int flood = 48 * 1024;
  send(cat(Bytes{0x00, 0x00, 0x00, 0x00}, junk(flood)));
  ASSERT_TRUE(awaitWaiting(fd(), flood + 4));
  EXPECT_EQ(in.ready(), -1);
  int left = waiting(fd());
  // Of the 49156 bytes sent, more than 24576 must still be waiting after one call, so the work of
  // a single ready() does not grow with what the peer has sent.
  EXPECT_GT(left, flood / 2) << "one call read away the whole flood";
  // Counts the call above. The limit of 1000 ends the loop should the reader stop draining.
  int calls = 1;
  while (waiting(fd()) > 0 && calls < 1000) {
    EXPECT_EQ(in.ready(), -1);
    calls++;
  }
  EXPECT_GT(calls, 2);
  // The socket is empty now; this call sees the lull, after which the next bytes count as a header
  // again.
  EXPECT_EQ(in.ready(), -1);
  send(frame(6, {}));
  ASSERT_EQ(awaitReady(in, fd()), 4);
  EXPECT_EQ(in.GetMsg().ReadMessageType(), 6);
}

struct GoneCase {
  const char* name;
  int sent;  // bytes of a 20-byte message sent before the peer goes
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class PeerGone : public ::testing::TestWithParam<GoneCase> {
protected:
  Loopback link;
};

TEST_P(PeerGone, AMessageCutByAPeerGoneIsReportedOnceAndNeverHandedOut) {
  int fd = link.served->socketFD();
  MappedReader in(link.served, 1020);
  Bytes whole = frame(2, junk(16));
  sendBytes(link.client->socketFD(), Bytes(whole.begin(), whole.begin() + GetParam().sent));
  // The bytes must have arrived before the close, so that the cut falls exactly where the case
  // puts it.
  ASSERT_TRUE(awaitWaiting(fd, GetParam().sent));
  link.client->close();
  EXPECT_EQ(awaitReady(in, fd), -2);
  EXPECT_EQ(in.GetMsg().GetBufSize(), 0);
  // Afterwards nothing is complete and nothing ever will be; every call
  // returns at once.
  for (int k = 0; k < 1000; k++) ASSERT_EQ(in.ready(), -1);
}

// Of the 20 bytes, 1 ends inside the size, 3 inside the type, and 11 after the header and seven
// bytes of payload.
INSTANTIATE_TEST_SUITE_P(Cuts, PeerGone,
                         ::testing::Values(GoneCase{"InTheSizeField", 1}, GoneCase{"InTheTypeField", 3},
                                           GoneCase{"InThePayload", 11}),
                         [](const ::testing::TestParamInfo<GoneCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(MappedReaderTest, APeerGoneBetweenMessagesIsNoError) {
  MappedReader in(link.served, 1020);
  send(frame(1, {}));
  ASSERT_EQ(awaitReady(in, fd()), 4);
  link.client->close();
  // The peer closed on a message boundary, so nothing was cut and -2 must not appear.
  for (int k = 0; k < 100; k++) ASSERT_EQ(in.ready(), -1);
  EXPECT_EQ(in.GetMsg().ReadMessageType(), 1);  // the last message stays readable
}

TEST_F(MappedReaderTest, TheMessageIsClearedWhenTheNextHeaderArrives) {
  MappedReader in(link.served, 1020);
  send(frame(1, {0, 0, 0, 5}));
  ASSERT_EQ(awaitReady(in, fd()), 8);
  CMappedMsg held = in.GetMsg();
  // Three of the four header bytes: even an unfinished header is enough to end the message before
  // it.
  send(Bytes{0x00, 0x08, 0x00});
  ASSERT_TRUE(awaitWaiting(fd(), 3));
  EXPECT_EQ(in.ready(), -1);
  // The view held is over: it reads zeros, never the next message's bytes
  // nor anything outside the buffer.
  EXPECT_EQ(held.ReadInt(), 0);
  EXPECT_EQ(in.GetMsg().GetBufSize(), 0);
}

TEST_F(MappedReaderTest, ANewCapacityDropsTheLastMessage) {
  MappedReader in(link.served, 1020);
  send(frame(1, {0, 0, 0, 5}));
  ASSERT_EQ(awaitReady(in, fd()), 8);
  // The capacity counts payload only, as in the constructor, so a whole message may now have 12
  // bytes.
  in.bufferSize(8);
  EXPECT_EQ(in.GetMsg().GetBufSize(), 0);
  // 12 bytes now fit and 16 do not.
  send(cat(frame(2, junk(12)), frame(3, junk(8))));
  // The 16-byte message is skipped by its announced length, and the first size reported is that of
  // the one behind it.
  ASSERT_EQ(awaitReady(in, fd()), 12);
  EXPECT_EQ(in.GetMsg().ReadMessageType(), 3);
}

}  // namespace
