#ifndef KA_DATA_INPUT_H
#define KA_DATA_INPUT_H

#include <memory>
#include <vector>

class KaSocket;
class KaWireFramer;

// Reader of framed, typed messages (format in KaDataOutput.h) on a connected,
// non-blocking KaSocket. It never blocks except in select().
//
// Calling order: ready() until it returns 0 or more, then type() and the
// Unpack (or read) calls that the type's payload prescribes. ready() reports
// a message only once all of it has arrived; its payload stays readable
// until the next header arrives, and reading past the payload (within the
// buffer) gives zero bytes.
//
// The reader takes whatever the socket holds into a receive area of its own
// and assembles messages there, so a peer that sends faster than it is read
// never leaves the kernel holding a message it cannot deliver. One ready()
// costs at most one recv() of that area's size (a few kilobytes) plus
// copying one message, whatever the peer sends: a tick that polls a reader
// has a small fixed cost.
//
// A stream that breaks the format is reported through perror with
// "KaDataInput: ready() error" (once, until a good message arrives again)
// and the reader stays in step where it can:
//   - a size field larger than capacity + 4: the message is dropped, its
//     bytes read away as they arrive (EMSGSIZE);
//   - a size field below 4 (negative included): no message boundary can be
//     found any more; every byte waiting is read away, a bounded amount per
//     call, until the socket has nothing more, and the next byte that
//     arrives is taken as a new header (EPROTO);
//   - a message cut short by a receive error or by the peer closing: the
//     part held is dropped.
// In each case ready() returns -1 (no message), never a stale one.
//
// Nothing here allocates after construction. The socket is not owned and
// must outlive the reader.
class KaDataInput {
public:
  KaDataInput(KaSocket* socket, int capacity);  // capacity 0 .. 32763 bytes
  ~KaDataInput();

  // Sets the capacity, keeping any bytes already taken from the stream.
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

  // 1 when ready() may deliver a message, or get on with a broken stream,
  // without anything arriving on the socket after the last call: a whole
  // message (or a size field it must act on) held, bytes of a dropped message
  // held, or a receive that filled all the room it was given (the socket may
  // hold more). A caller told of arrivals (edge-triggered readiness) calls
  // ready() again while this is 1. No system call.
  int pending() const;

  // Waits up to milliseconds for a message to be possible: 1 when the reader
  // already holds a whole one or the socket is readable, 0 otherwise.
  int select(long milliseconds);
  // Bytes waiting on the socket, not yet taken by the reader, or -1.
  int Peek();
  // Copies the first count bytes of the stream not yet delivered (those the
  // reader holds, then those waiting on the socket) without taking them;
  // returns how many there are (less than count: nothing copied), or -1.
  int Peek(void* items, int count);
  // One recv() of what is waiting into the receive area: the bytes taken,
  // 0 when the peer has closed, -1 when nothing was waiting or on an error.
  int Receive();
  int Endian();
  int InitByteCounter();

private:
  KaDataInput(const KaDataInput&) = delete;
  KaDataInput& operator=(const KaDataInput&) = delete;

  int Frame();   // the next message from the bytes held, or -1
  int More();    // 1 when the socket still held bytes after the last recv()
  void Clear();  // zeroes what the last message left in buffer_
  void Drop() { head_ = tail_ = 0; }

  int flag_;
  int socketFD_;
  std::vector<unsigned char> buffer_;  // the current message, bufferSize_ bytes
  int bufferSize_;
  int byteCounter_;
  short type_;
  int endian_;
  std::unique_ptr<KaWireFramer> framer_;  // where the stream stands; faults reported once

  std::vector<unsigned char> stream_;  // bytes taken from the socket, not yet delivered
  int head_;                           // first byte of stream_ not yet delivered
  int tail_;                           // end of the bytes held in stream_
  int used_;                           // bytes of buffer_ that may be non-zero
  int lastFull_;                       // 1 when the last recv() filled all the room it was given
};

#endif
