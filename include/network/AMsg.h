#ifndef KA_AMSG_H
#define KA_AMSG_H

// Bytes a message with a buffer of its own (CMsg) holds, header included.
const int KA_CMSG_SIZE = 250;

// A framed, typed message as one object: the 4-byte header (size of the
// whole message, then type, both big-endian 16 bits) and the payload items
// behind it, in the wire format of KaDataOutput / KaDataInput. Items of 2 and
// 4 bytes are big-endian (a float as its IEEE-754 bits), a long travels as 32
// bits, a double as two big-endian 32-bit halves, the low half first.
//
// The subclasses differ in who owns the bytes: CMsg holds KA_CMSG_SIZE bytes
// of its own and grows as items are written; CMappedMsg views bytes owned by
// someone else (a reader's receive buffer) and never grows.
//
// One position (the byte counter) serves reading and writing; it starts on
// the first payload item and InitByteCounter() puts it back there.
//
// What callers may rely on:
//   - nothing reads or writes outside the message's bytes;
//   - a read of items that lie past the end of the message reads nothing:
//     the destination is zeroed, 0 is returned and the position stays;
//   - a write that does not fit (past KA_CMSG_SIZE bytes for a CMsg, past
//     the viewed bytes for a CMappedMsg) writes nothing and returns 0, and
//     the message is then refused as a whole: every later write returns 0
//     and GetRawMsg returns 0, so a half-written message is never sent.
//
// Nothing here allocates or blocks. One thread per object.
class AMsg {
public:
  AMsg();  // no bytes: size 0, type 0, the position on the first payload item
  virtual ~AMsg() = default;

  // Takes size bytes at szMsg, header first, as the message; 1, or 0 when
  // they cannot be a message here (the object is then left with no bytes,
  // or empty for a CMsg).
  virtual int SetMsg(const char* szMsg, int size) = 0;

  // The whole message, header first: its size in bytes; 0 when there is no
  // message or it was refused.
  int GetRawMsg(char*& msg);
  // The payload: its size in bytes (0 when there is none).
  int GetContent(char*& content);
  // Size of the message in bytes, header included.
  int GetBufSize() const { return m_bufferSize; }

  // count items at the position; each returns the bytes written (0 when
  // refused) and advances the position.
  int WriteChar(const char* v, int count);
  int WriteShort(const short* v, int count);
  int WriteInt(const int* v, int count);
  int WriteLong(const long* v, int count);
  int WriteFloat(const float* v, int count);
  int WriteDouble(const double* v, int count);
  int WriteInt(int value) { return WriteInt(&value, 1); }
  int WriteFloat(float value) { return WriteFloat(&value, 1); }
  // The characters of str and its terminating zero, as 1-byte items.
  int WriteString(const char* str);
  // Sets the type field; 1, or 0 when there is no message.
  int WriteMessageType(int mesgType);

  // count items from the position; each returns the bytes read (0 past the
  // end, with the destination zeroed) and advances the position.
  int ReadChar(char* v, int count);
  int ReadShort(short* v, int count);
  int ReadInt(int* v, int count);
  int ReadLong(long* v, int count);
  int ReadFloat(float* v, int count);
  int ReadDouble(double* v, int count);
  int ReadInt();      // the next int, 0 past the end
  float ReadFloat();  // the next float, 0 past the end
  // Reads a string up to its terminating zero (or the end of the message)
  // and stores at most bufLen - 1 of its characters, always terminated; the
  // rest of a longer string is skipped, so the next item is read in step.
  // Returns the bytes taken from the message, 0 when none was left.
  int ReadString(char* str, int bufLen);
  int ReadMessageType() const { return m_mesgType; }

  // Puts the position on the first payload item; returns it (4).
  int InitByteCounter();

  // Item coders: one item between host memory and its wire form. They write
  // exactly 1, 2, 4 or 8 bytes at out and check nothing.
  void Pack1B(char* out, const void* item) const;
  void Pack2B(char* out, const void* item) const;
  void Pack4B(char* out, const void* item) const;
  void Pack8B(char* out, const void* item) const;
  void Unpack1B(void* item, const char* in) const;
  void Unpack2B(void* item, const char* in) const;
  void Unpack4B(void* item, const char* in) const;
  void Unpack8B(void* item, const char* in) const;

protected:
  AMsg(const AMsg&) = default;
  AMsg& operator=(const AMsg&) = default;

  // Makes the message view size bytes at buf (header first): type from the
  // header, position on the first payload item, not refused.
  void Map(char* buf, int size);

  int m_bufferSize;   // size of the message in bytes, header included
  int m_byteCounter;  // position of the next item to read or write
  int m_fEndian;      // 1 on a little-endian host
  short m_mesgType;   // type field of the message
  char* m_szBuf;      // the message bytes, header first; null when none
  bool m_fBuffer;     // true when m_szBuf is the message's own KA_CMSG_SIZE bytes
  bool m_fRefused;    // true once a write did not fit

private:
  int Write(const void* items, int count, int itemSize);
  int Read(void* items, int count, int itemSize);
  int Refuse();  // marks the message refused; 0
  // 1 when count items of itemSize bytes fit between the position and end.
  int Fits(int count, int itemSize, int end) const;
  // Where writes must stop: the own bytes of a CMsg, the viewed bytes otherwise.
  int Limit() const { return m_szBuf == nullptr ? 0 : m_fBuffer ? KA_CMSG_SIZE : m_bufferSize; }
  // Where reads must stop: the end of the message.
  int End() const { return m_szBuf == nullptr ? 0 : m_bufferSize; }
};

#endif
