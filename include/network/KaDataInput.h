#ifndef KA_DATA_INPUT_H
#define KA_DATA_INPUT_H

class KaSocket;

// Reader of framed, typed messages (format in KaDataOutput.h) on a connected,
// non-blocking KaSocket. It never blocks except in select().
//
// Calling order: ready() until it returns 0 or more, then type() and the
// Unpack (or read) calls that the type's payload prescribes. ready() reports
// a message only once all of it has arrived; its payload stays readable
// until the next header arrives, and reading past the payload (within the
// buffer) gives zero bytes.
//
// A stream that breaks the format is reported through perror with
// "KaDataInput: ready() error" and the reader stays in step where it can:
//   - a size field larger than capacity + 4: the message is dropped, its
//     bytes read away in buffer-sized pieces as they arrive (EMSGSIZE);
//   - a size field below 4 (negative included): no message boundary can be
//     found any more; every byte waiting is discarded and the next byte
//     that arrives is taken as a new header (EPROTO);
//   - a message that could not be read whole: the rest of it is dropped.
// In each case ready() returns -1 (no message), never a stale one.
//
// Nothing here allocates after construction. The socket is not owned and
// must outlive the reader.
class KaDataInput {
public:
  KaDataInput(KaSocket* socket, int capacity);   // capacity 0 .. 32763 bytes
  ~KaDataInput();

  int Init(int capacity);
  int bufferSize(int capacity);
  int flag() const { return flag_; }

  // The payload size of a complete message, or -1 while there is none.
  int ready();
  int type() const { return type_; }

  // count items of itemSize bytes (1, 2, 4 or 8) from the current message;
  // returns the bytes read. Items that would lie past the buffer are not
  // read: the destination is zeroed and 0 returned.
  int Unpack(void* items, int count, int itemSize);
  int readChar(char* v, int count) { return Unpack(v, count, 1); }
  int readShort(short* v, int count) { return Unpack(v, count, 2); }
  int readInt(int* v, int count) { return Unpack(v, count, 4); }
  int readLong(long* v, int count);
  int readFloat(float* v, int count) { return Unpack(v, count, 4); }
  int readDouble(double* v, int count) { return Unpack(v, count, 8); }

  // Waits up to milliseconds for the socket to become readable: 1 or 0.
  int select(long milliseconds);
  int Peek();                       // bytes waiting, or -1
  int Peek(void* items, int count); // copies count waiting bytes without taking them
  int Receive();                    // reads the current message into the buffer
  int Endian();
  int InitByteCounter();

private:
  KaDataInput(const KaDataInput&) = delete;
  KaDataInput& operator=(const KaDataInput&) = delete;

  int Discard(int count);   // reads away up to count waiting bytes; the bytes read

  int flag_;
  int socketFD_;
  char* buffer_;
  int bufferSize_;
  int byteCounter_;
  short size_;
  short type_;
  int endian_;
  int readSize_;
  int discard_;   // bytes of a dropped message still to be read away
};

#endif
