/*
 * Pins down the byte layout and the limits of CMsg, which holds its own bytes, and CMappedMsg,
 * which works on bytes held elsewhere. A message starts with four header bytes, a big-endian total
 * size and a big-endian type; the items behind them carry no tags, so a reader must take them in
 * the order they were written. Table-driven tests run a writer on a fresh or nearly full message
 * and compare the bytes or expect a refusal. The other tests mostly read back known bytes to check
 * ends, strings and copies. Where a test writes items and then reads them, InitByteCounter comes
 * in between to return to the first item.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "network/unitMsg.h"

namespace {

using Bytes = std::vector<unsigned char>;

// GetRawMsg points p at the message's storage and returns the length; the vector is a copy, so it
// stays valid whatever happens to the message later. A message with nothing to send reports 0 and
// gives an empty vector, without p being used.
Bytes rawBytes(AMsg& m) {
  char* p = nullptr;
  int n = m.GetRawMsg(p);
  return n > 0 ? Bytes(p, p + n) : Bytes();
}

// ---- what CMsg's writers produce: the same bytes the core writer sends

struct WireCase {
  // Doubles as the suffix of the generated test name, so it must be unique in its table and free
  // of spaces and punctuation.
  const char* name;
  // Writes the items and returns the sum of the byte counts the writers reported, 0 when there are
  // no items.
  std::function<int(CMsg&)> write;
  int type;
  // The complete expected message, with the four header bytes in front.
  Bytes wire;
};

// GoogleTest finds this by argument type and prints the name in failure messages instead of a dump
// of the object's bytes.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class CMsgWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(CMsgWire, WritersLayTheseBytes) {
  const WireCase& c = GetParam();
  CMsg m;
  int written = c.write(m);
  // The type goes in after the items, which shows that setting it disturbs neither the payload nor
  // the size. The result is a success flag of 1, not a byte count.
  EXPECT_EQ(m.WriteMessageType(c.type), 1);
  // Writers count payload only: IntOne takes 8 bytes on the wire but reports 4.
  EXPECT_EQ(written, static_cast<int>(c.wire.size()) - 4);
  EXPECT_EQ(m.GetBufSize(), static_cast<int>(c.wire.size()));
  EXPECT_EQ(rawBytes(m), c.wire);
  // The type field is signed: 0xFF 0xFE has to come back as -2, not as 65534.
  EXPECT_EQ(m.ReadMessageType(), c.type);
}

// All eight bytes of this value differ, so any swapped byte or half shows up, which the mostly
// zero bytes of 1.0 cannot promise.
const double kPi = 3.14159265358979311600;  // bits 0x400921FB54442D18

// The size field counts the header too, so one double gives 4 + 8 = 0x0C. Each half of a double is
// big-endian but the low half goes first: 1.0 is 0x3FF0000000000000 and travels as 00000000
// 3FF00000.
INSTANTIATE_TEST_SUITE_P(
    Messages, CMsgWire,
    ::testing::Values(WireCase{"IntOne",
                               [](CMsg& m) { return m.WriteInt(1); },
                               5,
                               {0x00, 0x08, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01}},
                      WireCase{"EmptyMessage", [](CMsg&) { return 0; }, 3, {0x00, 0x04, 0x00, 0x03}},
                      WireCase{"FloatOne",
                               [](CMsg& m) { return m.WriteFloat(1.0f); },
                               0,
                               {0x00, 0x08, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00}},
                      WireCase{"DoubleOneLowHalfFirst",
                               [](CMsg& m) {
                                 double v = 1.0;
                                 return m.WriteDouble(&v, 1);
                               },
                               0,
                               {0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0xF0, 0x00, 0x00}},
                      WireCase{"DoublePiLowHalfFirst",
                               [](CMsg& m) { return m.WriteDouble(&kPi, 1); },
                               0,
                               {0x00, 0x0C, 0x00, 0x00, 0x54, 0x44, 0x2D, 0x18, 0x40, 0x09, 0x21, 0xFB}},
                      WireCase{"ShortsAndCharsBackToBack",
                               [](CMsg& m) {
                                 // Items are packed without padding: two shorts and two chars take
                                 // 4 + 2 = 6 bytes, so the size is 0x0A.
                                 short s[2] = {-2, 0x1234};
                                 char c[2] = {'A', 'b'};
                                 return m.WriteShort(s, 2) + m.WriteChar(c, 2);
                               },
                               0x0102,
                               {0x00, 0x0A, 0x01, 0x02, 0xFF, 0xFE, 0x12, 0x34, 0x41, 0x62}},
                      WireCase{"LongTravelsAs32Bits",
                               [](CMsg& m) {
                                 // A long may have 8 bytes in memory, yet each one takes 4 on the
                                 // wire, so two of them give a size of 4 + 8 = 0x0C on every
                                 // platform.
                                 long v[2] = {-1, 0x01020304};
                                 return m.WriteLong(v, 2);
                               },
                               1,
                               {0x00, 0x0C, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04}},
                      WireCase{"StringWithItsTerminator",
                               [](CMsg& m) { return m.WriteString("ab"); },
                               2,
                               {0x00, 0x07, 0x00, 0x02, 0x61, 0x62, 0x00}},
                      WireCase{"NegativeType",
                               [](CMsg& m) { return m.WriteInt(-1); },
                               -2,
                               {0x00, 0x08, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

TEST(CMsgCoders, ItemCodersUseTheWireEncodings) {
  CMsg m;
  // The coders take the destination first and work on a buffer of the caller; 8 bytes hold the
  // largest item, a double.
  char out[8];
  double one = 1.0;
  m.Pack8B(out, &one);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x00, 0x00, 0x00, 0x00, 0x3F, 0xF0, 0x00, 0x00}));
  double back = 0.0;
  m.Unpack8B(&back, out);
  EXPECT_EQ(back, 1.0);
  short s = 0x1234;
  m.Pack2B(out, &s);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x12, 0x34}));
  int i = 0x01020304;
  m.Pack4B(out, &i);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
  int j = 0;
  m.Unpack4B(&j, out);
  EXPECT_EQ(j, i);
}

// ---- writing past the 250 bytes

// A CMsg with guard bytes right behind it: a write past its own bytes would
// land in the guard (the sanitizers cannot see inside one object).
struct Guarded {
  // Must stay declared before guard: members are laid out in declaration order, and an array of
  // bytes needs no padding in front, so guard begins where msg ends.
  CMsg msg;
  unsigned char guard[64];
  // The pattern is neither zero nor the 'x' used as payload, so a stray byte of either kind is
  // noticed.
  Guarded() { memset(guard, 0xA5, sizeof(guard)); }
  bool guardIntact() const {
    for (unsigned char b : guard)
      if (b != 0xA5) return false;
    return true;
  }
};

TEST(CMsgCapacity, HoldsExactly250BytesHeaderIncluded) {
  Guarded g;
  // 250 bytes less the 4 header bytes leave 246 for the payload.
  char payload[246];
  memset(payload, 'x', sizeof(payload));
  EXPECT_EQ(g.msg.WriteChar(payload, 246), 246);
  EXPECT_EQ(g.msg.GetBufSize(), 250);
  char* p = nullptr;
  EXPECT_EQ(g.msg.GetRawMsg(p), 250);
  // 0x00FA is 250, the size field of a full message.
  EXPECT_EQ(Bytes(p, p + 2), (Bytes{0x00, 0xFA}));
  EXPECT_TRUE(g.guardIntact());
}

// One write tried while only 6 bytes are free. A write whose first items would still fit has to be
// refused as well.
struct OverflowCase {
  const char* name;
  std::function<int(CMsg&)> write;  // the write that does not fit
};

void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

class CMsgOverflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(CMsgOverflow, RefusesTheWholeMessageAndWritesNothingPastItsBytes) {
  Guarded g;
  char payload[240];
  memset(payload, 'x', sizeof(payload));
  // An ASSERT, because every check below relies on exactly 6 bytes being left.
  ASSERT_EQ(g.msg.WriteChar(payload, 240), 240);  // 244 of 250 bytes used
  EXPECT_EQ(GetParam().write(g.msg), 0);
  EXPECT_TRUE(g.guardIntact());
  // Refused as a whole: nothing more goes in and nothing is offered to send,
  // so the items behind the missing one can never be misread by a peer.
  EXPECT_EQ(g.msg.WriteChar("y", 1), 0);
  char* p = nullptr;
  EXPECT_EQ(g.msg.GetRawMsg(p), 0);
  // The size still shows the 244 bytes accepted earlier, so GetBufSize does not reveal the
  // refusal; the 0 from GetRawMsg does.
  EXPECT_EQ(g.msg.GetBufSize(), 244);
  // Clear ends the refused state and drops the old payload: the next int makes a message of 4 + 4
  // = 8 bytes.
  g.msg.Clear();
  EXPECT_EQ(g.msg.WriteInt(7), 4);
  EXPECT_EQ(g.msg.GetRawMsg(p), 8);
}

// The source of a huge write is a small array: it must not be read either.
const double kSmall[2] = {1.0, 2.0};

// With 6 bytes free, a double needs 8, two ints need 8, and "abcdef" needs 7 with its terminator.
// INT_MAX / 4 doubles are 536870911 * 8 = 4294967288 bytes, which wraps to -8 in a 32-bit int and
// would pass a plain "does it fit" comparison.
INSTANTIATE_TEST_SUITE_P(
    Writes, CMsgOverflow,
    ::testing::Values(OverflowCase{"DoubleStraddlingTheEnd",
                                   [](CMsg& m) { return m.WriteDouble(kSmall, 1); }},
                      OverflowCase{"IntsOneTooMany",
                                   [](CMsg& m) {
                                     int v[2] = {1, 2};
                                     return m.WriteInt(v, 2);
                                   }},
                      OverflowCase{"LongsOneTooMany",
                                   [](CMsg& m) {
                                     long v[2] = {1, 2};
                                     return m.WriteLong(v, 2);
                                   }},
                      OverflowCase{"HugeCountCannotWrapTheSize",
                                   [](CMsg& m) { return m.WriteDouble(kSmall, INT_MAX / 4); }},
                      OverflowCase{"StringOneByteTooLong", [](CMsg& m) { return m.WriteString("abcdef"); }},
                      OverflowCase{"StringLongerThanAnyMessage",
                                   [](CMsg& m) {
                                     std::string s(100000, 'z');
                                     return m.WriteString(s.c_str());
                                   }}),
    [](const ::testing::TestParamInfo<OverflowCase>& info) { return std::string(info.param.name); });

// ---- reading past the end of a message

// A message of exactly its bytes on the heap, so a read past them is seen
// by the address sanitizer.
struct Exact {
  // The message points into this buffer, so the vector must not be resized while msg is in use. A
  // copied Exact would still view the buffer of the original.
  std::vector<char> bytes;
  CMappedMsg msg;
  explicit Exact(const Bytes& wire) : bytes(wire.begin(), wire.end()) {
    msg.SetMsg(bytes.data(), static_cast<int>(bytes.size()));
  }
};

TEST(MessageEnd, ReadsPastTheEndGiveZerosAndLeaveThePositionInStep) {
  Exact e({0x00, 0x07, 0x00, 0x09, 'a', 'b', 'c'});
  EXPECT_EQ(e.msg.ReadMessageType(), 9);
  // Starts nonzero, like the other outputs below, so that a zero afterwards proves the refused
  // read wrote it.
  int i = 99;
  EXPECT_EQ(e.msg.ReadInt(&i, 1), 0);  // 4 bytes, 3 left
  EXPECT_EQ(i, 0);
  char c[3];
  EXPECT_EQ(e.msg.ReadChar(c, 3), 3);  // the failed read did not move the position
  EXPECT_EQ(std::string(c, 3), "abc");
  // The position is now at the end of the message, so this read and the ones after it have nothing
  // left to take.
  char more[4] = {1, 1, 1, 1};
  EXPECT_EQ(e.msg.ReadChar(more, 4), 0);
  EXPECT_EQ(Bytes(more, more + 4), Bytes(4, 0));
  double d = 5.0;
  EXPECT_EQ(e.msg.ReadDouble(&d, 1), 0);
  EXPECT_EQ(d, 0.0);
  long l[2] = {5, 5};
  EXPECT_EQ(e.msg.ReadLong(l, 2), 0);
  EXPECT_EQ(l[0], 0);
  EXPECT_EQ(e.msg.ReadInt(), 0);
  EXPECT_EQ(e.msg.ReadFloat(), 0.0f);
  char s[8] = "zzzzzzz";
  EXPECT_EQ(e.msg.ReadString(s, 8), 0);
  EXPECT_STREQ(s, "");
}

TEST(MessageEnd, MappedWritesChangeItemsInPlaceButNeverGrowTheMessage) {
  Exact e({0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01});
  // SetMsg leaves the position at the first item, so this write replaces the 1 stored there and
  // ends exactly at byte 8. The next write has no room, because a mapped message is limited to the
  // size it was given.
  EXPECT_EQ(e.msg.WriteInt(0x0A0B0C0D), 4);
  EXPECT_EQ(e.bytes, (std::vector<char>{0x00, 0x08, 0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(e.msg.WriteChar("x", 1), 0);
  EXPECT_EQ(e.msg.GetBufSize(), 8);
}

TEST(MessageEnd, AMessageWithNoBytesReadsZerosAndRefusesWrites) {
  CMappedMsg none;
  EXPECT_EQ(none.GetBufSize(), 0);
  // Any non-null value will do; it is never dereferenced and only shows that GetRawMsg sets the
  // pointer to null.
  char* p = reinterpret_cast<char*>(1);
  EXPECT_EQ(none.GetRawMsg(p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(none.GetContent(p), 0);
  EXPECT_EQ(none.ReadInt(), 0);
  EXPECT_EQ(none.WriteInt(1), 0);
  EXPECT_EQ(none.WriteMessageType(3), 0);
  // Three bytes cannot hold the four-byte header, so the message is refused although its size
  // field agrees with the length passed.
  char tiny[3] = {0, 3, 0};
  EXPECT_EQ(none.SetMsg(tiny, 3), 0);
  EXPECT_EQ(none.SetMsg(nullptr, 8), 0);
  EXPECT_EQ(none.ReadInt(), 0);
}

// ---- strings

TEST(Strings, ALongStringIsCutToTheBufferAndTheNextItemStaysInStep) {
  CMsg m;
  m.WriteString("console line");
  m.WriteInt(42);
  m.InitByteCounter();
  char s[8];
  // The result counts the bytes consumed, 12 characters and the terminator, not those stored. The
  // buffer takes 7 characters plus its own terminator, and the position moves past all 13, which
  // is why the int behind still reads as 42.
  EXPECT_EQ(m.ReadString(s, sizeof(s)), 13);
  EXPECT_STREQ(s, "console");
  EXPECT_EQ(m.ReadInt(), 42);
}

TEST(Strings, AStringRunningToTheEndOfTheMessageStopsThere) {
  // The payload has no terminator. ReadString stops at the message size, adds a terminator to the
  // buffer and returns the 2 bytes it consumed.
  Exact e({0x00, 0x06, 0x00, 0x00, 'o', 'k'});
  char s[16];
  memset(s, 'z', sizeof(s));
  EXPECT_EQ(e.msg.ReadString(s, sizeof(s)), 2);
  EXPECT_STREQ(s, "ok");
  EXPECT_EQ(e.msg.ReadString(s, sizeof(s)), 0);
}

// ---- owning, viewing and copying

TEST(Copies, ACopiedCMsgHasItsOwnBytes) {
  CMsg a;
  a.WriteInt(1);
  CMsg b(a);
  // The copy also takes over the write position, so this int is appended as bytes 8 to 11 instead
  // of replacing the first one.
  b.WriteInt(2);
  CMsg c;
  c = b;
  c.WriteMessageType(7);
  char* pa = nullptr;
  char* pb = nullptr;
  char* pc = nullptr;
  EXPECT_EQ(a.GetRawMsg(pa), 8);
  EXPECT_EQ(b.GetRawMsg(pb), 12);
  EXPECT_EQ(c.GetRawMsg(pc), 12);
  EXPECT_NE(pa, pb);
  EXPECT_NE(pb, pc);
  // The type is 0 until one is written, and the 7 stored in c has not reached b.
  EXPECT_EQ(b.ReadMessageType(), 0);
  b.InitByteCounter();
  c.InitByteCounter();
  EXPECT_EQ(b.ReadInt(), 1);
  EXPECT_EQ(c.ReadInt(), 1);
  EXPECT_EQ(c.ReadInt(), 2);
}

TEST(Copies, ACopiedMappedMessageViewsTheSameBytesWithItsOwnPosition) {
  Exact e({0x00, 0x0C, 0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 2});
  EXPECT_EQ(e.msg.ReadInt(), 1);
  CMappedMsg copy(e.msg);
  char* p1 = nullptr;
  char* p2 = nullptr;
  e.msg.GetRawMsg(p1);
  copy.GetRawMsg(p2);
  EXPECT_EQ(p1, p2);
  // The copy starts where the original stood, behind the first int. From there each moves alone,
  // so both of them read the 2.
  EXPECT_EQ(copy.ReadInt(), 2);
  EXPECT_EQ(e.msg.ReadInt(), 2);
  // The type is read from the header, wherever the item position stands.
  EXPECT_EQ(copy.ReadMessageType(), 4);
}

TEST(Copies, SetMsgCopiesIntoACMsgAndRefusesWhatCannotFit) {
  Bytes wire = {0x00, 0x09, 0x00, 0x06, 0, 0, 0, 5, 'q'};
  CMsg m;
  EXPECT_EQ(m.SetMsg(reinterpret_cast<const char*>(wire.data()), 9), 1);
  wire[7] = 9;  // the copy does not follow the source
  EXPECT_EQ(m.ReadMessageType(), 6);
  EXPECT_EQ(m.ReadInt(), 5);
  char q = 0;
  EXPECT_EQ(m.ReadChar(&q, 1), 1);
  EXPECT_EQ(q, 'q');
  m.WriteChar("r", 1);  // grows past the copied bytes
  // The reads above used up all nine bytes, so the write landed behind them: 9 + 1 = 10.
  EXPECT_EQ(m.GetBufSize(), 10);

  std::vector<char> big(300, 0);
  big[0] = 0x01;
  big[1] = 0x2C;  // 300 bytes announced
  EXPECT_EQ(m.SetMsg(big.data(), 300), 0);
  // A refused SetMsg does not keep the previous message: what remains is a bare header with type
  // 0.
  EXPECT_EQ(m.GetBufSize(), 4);
  EXPECT_EQ(m.SetMsg(big.data(), 3), 0);
  EXPECT_EQ(rawBytes(m), (Bytes{0x00, 0x04, 0x00, 0x00}));

  // The size field of a copied message says what it holds.
  Bytes lying = {0x00, 0x40, 0x00, 0x01, 1, 2, 3, 4};
  // The field announces 0x40 = 64 bytes but 8 are passed. The length argument wins, and the stored
  // field becomes 0x0008.
  EXPECT_EQ(m.SetMsg(reinterpret_cast<const char*>(lying.data()), 8), 1);
  EXPECT_EQ(rawBytes(m), (Bytes{0x00, 0x08, 0x00, 0x01, 1, 2, 3, 4}));
}

TEST(Content, GetContentGivesThePayload) {
  CMsg m;
  m.WriteString("hi");
  char* c = nullptr;
  // The pointer skips the header, and the count of 3 includes the string's terminator.
  EXPECT_EQ(m.GetContent(c), 3);
  EXPECT_STREQ(c, "hi");
}

}  // namespace
