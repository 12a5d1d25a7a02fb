/*
 * Writes and reads typed items in one framed message held in a buffer that is attached from
 * outside. Map sets the buffer and puts the cursor behind the 4-byte header; the numeric methods
 * then go through Write and Read, which convert each item to or from its wire form. Both move the
 * same cursor, so reading back what was just written needs InitByteCounter first. A write that
 * does not fit marks the whole message refused, while a numeric read that does not fit yields
 * zeros.
 */
#include "network/AMsg.h"

#include <assert.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "KaWireFormat.h"

namespace {

int hostIsLittleEndian() {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return 1;
#else
  return 0;
#endif
}

unsigned char* bytes(char* p) { return reinterpret_cast<unsigned char*>(p); }
const unsigned char* bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

}  // namespace

AMsg::AMsg()
    : m_bufferSize(0),
      m_byteCounter(KA_WIRE_HEADER),
      m_fEndian(hostIsLittleEndian()),
      m_mesgType(0),
      m_szBuf(nullptr),
      m_fBuffer(false),
      m_fRefused(false) {}

// The length comes from size and only the type from the header, so buf must hold at least the 4
// header bytes. Mapping also lifts an earlier refusal.
void AMsg::Map(char* buf, int size) {
  m_szBuf = buf;
  m_bufferSize = size;
  m_mesgType = kaWireType(bytes(buf));
  m_fRefused = false;
  InitByteCounter();
}

int AMsg::InitByteCounter() {
  m_byteCounter = KA_WIRE_HEADER;
  return m_byteCounter;
}

// A refused message still yields its pointer, but with length 0, so a sender going by the length
// sends nothing of it.
int AMsg::GetRawMsg(char*& msg) {
  msg = m_szBuf;
  return m_szBuf == nullptr || m_fRefused ? 0 : m_bufferSize;
}

int AMsg::GetContent(char*& content) {
  content = m_szBuf == nullptr ? nullptr : m_szBuf + KA_WIRE_HEADER;
  return m_szBuf == nullptr ? 0 : m_bufferSize - KA_WIRE_HEADER;
}

int AMsg::WriteMessageType(int mesgType) {
  if (m_szBuf == nullptr) return 0;
  m_mesgType = static_cast<short>(mesgType);
  // The type sits behind the 2-byte size field, and only its low 16 bits travel.
  kaWirePutBig16(bytes(m_szBuf) + 2, static_cast<uint16_t>(mesgType));
  return 1;
}

int AMsg::Refuse() {
  // Testing the flag before setting it limits a run of failing writes to one printed line.
  if (!m_fRefused) printf("AMsg: write beyond the message's bytes, message refused\n");
  m_fRefused = true;
  return 0;
}

// Counts whole items: with the cursor at 4 and end at 10, (10 - 4) / 4 = 1, so one 4-byte item
// fits and two do not.
int AMsg::Fits(int count, int itemSize, int end) const {
  // Compared by division, so a huge count cannot overflow the product.
  return m_byteCounter <= end && count <= (end - m_byteCounter) / itemSize;
}

int AMsg::Write(const void* items, int count, int itemSize) {
  assert(count >= 0);
  if (m_fRefused || !Fits(count, itemSize, Limit())) return Refuse();
  if (count == 0) return 0;
  const unsigned char* in = static_cast<const unsigned char*>(items);
  unsigned char* out = bytes(m_szBuf) + m_byteCounter;
  for (int i = 0; i < count; i++, in += itemSize, out += itemSize) kaWireEncodeItem(out, in, itemSize);
  m_byteCounter += count * itemSize;
  // The size grows only when the cursor passes the old end, so overwriting earlier items leaves it
  // alone. Three shorts written to an empty message move the cursor from 4 to 10, and 10 goes into
  // the size field.
  if (m_byteCounter > m_bufferSize) {
    m_bufferSize = m_byteCounter;
    kaWirePutBig16(bytes(m_szBuf), static_cast<uint16_t>(m_bufferSize));
  }
  return count * itemSize;
}

int AMsg::Read(void* items, int count, int itemSize) {
  assert(count >= 0);
  unsigned char* out = static_cast<unsigned char*>(items);
  if (count == 0) return 0;
  // A failed read leaves the cursor where it was, so a smaller read may still succeed from the
  // same place.
  if (!Fits(count, itemSize, End())) {
    memset(out, 0, static_cast<size_t>(count) * itemSize);
    return 0;
  }
  const unsigned char* in = bytes(m_szBuf) + m_byteCounter;
  for (int i = 0; i < count; i++, in += itemSize, out += itemSize) kaWireDecodeItem(out, in, itemSize);
  m_byteCounter += count * itemSize;
  return count * itemSize;
}

int AMsg::WriteChar(const char* v, int count) { return Write(v, count, 1); }
int AMsg::WriteShort(const short* v, int count) { return Write(v, count, 2); }
int AMsg::WriteInt(const int* v, int count) { return Write(v, count, 4); }
int AMsg::WriteFloat(const float* v, int count) { return Write(v, count, 4); }
int AMsg::WriteDouble(const double* v, int count) { return Write(v, count, 8); }

int AMsg::WriteLong(const long* v, int count) {
  assert(count >= 0);
  // All or nothing, like every other write.
  if (m_fRefused || !Fits(count, 4, Limit())) return Refuse();
  for (int i = 0; i < count; i++) {
    // Each long travels as 4 bytes whatever its width on the host, so a value outside 32 bits
    // loses its upper part.
    int32_t item = static_cast<int32_t>(v[i]);
    Write(&item, 1, 4);
  }
  return count * 4;
}

int AMsg::WriteString(const char* str) {
  if (str == nullptr) str = "";
  // The terminator travels too: "abc" takes 4 bytes, and a null string takes one.
  size_t length = strlen(str) + 1;
  // Longer than any message can be: refuse before forming an int count.
  if (length > static_cast<size_t>(Limit())) return Refuse();
  return Write(str, static_cast<int>(length), 1);
}

int AMsg::ReadChar(char* v, int count) { return Read(v, count, 1); }
int AMsg::ReadShort(short* v, int count) { return Read(v, count, 2); }
int AMsg::ReadInt(int* v, int count) { return Read(v, count, 4); }
int AMsg::ReadFloat(float* v, int count) { return Read(v, count, 4); }
int AMsg::ReadDouble(double* v, int count) { return Read(v, count, 8); }

int AMsg::ReadLong(long* v, int count) {
  assert(count >= 0);
  if (!Fits(count, 4, End())) {
    for (int i = 0; i < count; i++) v[i] = 0;
    return 0;
  }
  for (int i = 0; i < count; i++) {
    int32_t item = 0;
    Read(&item, 1, 4);
    // Widening from int32_t extends the sign, so -1 arrives as -1 even where long has 64 bits.
    v[i] = item;
  }
  return count * 4;
}

int AMsg::ReadInt() {
  int v = 0;
  Read(&v, 1, 4);
  return v;
}

float AMsg::ReadFloat() {
  float v = 0.0f;
  Read(&v, 1, 4);
  return v;
}

// Returns the bytes consumed, not those stored. With bufLen 4, "hello" leaves "hel" in str and
// returns 6, and the cursor stands behind the terminator, ready for the next item. A null str
// skips the string.
int AMsg::ReadString(char* str, int bufLen) {
  int end = End();
  int stored = 0;
  int taken = 0;
  while (m_byteCounter < end) {
    char c = m_szBuf[m_byteCounter++];
    taken++;
    if (c == '\0') break;
    if (str != nullptr && stored < bufLen - 1) str[stored++] = c;
  }
  if (str != nullptr && bufLen > 0) str[stored] = '\0';
  return taken;
}

// The Pack and Unpack helpers work on memory the caller points at and leave the cursor alone; the
// caller must provide room for the full item.
void AMsg::Pack1B(char* out, const void* item) const {
  kaWireEncodeItem(bytes(out), static_cast<const unsigned char*>(item), 1);
}
void AMsg::Pack2B(char* out, const void* item) const {
  kaWireEncodeItem(bytes(out), static_cast<const unsigned char*>(item), 2);
}
void AMsg::Pack4B(char* out, const void* item) const {
  kaWireEncodeItem(bytes(out), static_cast<const unsigned char*>(item), 4);
}
void AMsg::Pack8B(char* out, const void* item) const {
  kaWireEncodeItem(bytes(out), static_cast<const unsigned char*>(item), 8);
}
void AMsg::Unpack1B(void* item, const char* in) const {
  kaWireDecodeItem(static_cast<unsigned char*>(item), bytes(in), 1);
}
void AMsg::Unpack2B(void* item, const char* in) const {
  kaWireDecodeItem(static_cast<unsigned char*>(item), bytes(in), 2);
}
void AMsg::Unpack4B(void* item, const char* in) const {
  kaWireDecodeItem(static_cast<unsigned char*>(item), bytes(in), 4);
}
void AMsg::Unpack8B(void* item, const char* in) const {
  kaWireDecodeItem(static_cast<unsigned char*>(item), bytes(in), 8);
}
