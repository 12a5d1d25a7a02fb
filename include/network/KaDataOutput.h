#ifndef KA_DATA_OUTPUT_H
#define KA_DATA_OUTPUT_H

#include <vector>

class KaSocket;

// Writer of framed, typed messages on a connected, non-blocking KaSocket.
//
// Wire format of one message, every field big-endian:
//   bytes 0-1  size of the whole message, this 4-byte header included
//   bytes 2-3  type code, chosen by the channel
//   bytes 4-   payload: items back to back, no padding, no count
// Items of 2 and 4 bytes travel big-endian (a float as its IEEE-754 bits);
// an 8-byte double travels as two big-endian 32-bit words, the low-order
// word first, whatever the byte order of the host. A long travels as 32 bits.
//
// Calling order: Pack (or the write functions) any number of times, then
// flush(type). Callers check a send by comparing the sum of their Pack
// results with flush's result.
//
// A message never grows past the payload capacity given at construction:
// a Pack that does not fit writes nothing, returns 0 and is reported, and the
// message is then refused as a whole: flush sends nothing, reports and
// returns -4, so the caller's count comparison fails.
//
// Sends never wait and never raise SIGPIPE: when the peer has gone, flush
// reports and returns less than the payload. Nothing here allocates after
// construction. The socket is not owned and must outlive the writer.
class KaDataOutput {
public:
  KaDataOutput(KaSocket* socket, int capacity);  // capacity 0 .. 32763 bytes
  ~KaDataOutput();

  int Init(int capacity);
  int bufferSize(int capacity);  // new capacity; a message being built is dropped
  int flag() const { return flag_; }

  // count items of itemSize bytes (1, 2, 4 or 8); returns the bytes packed.
  int Pack(const void* items, int count, int itemSize);
  int writeChar(const char* v, int count) { return Pack(v, count, 1); }
  int writeShort(const short* v, int count) { return Pack(v, count, 2); }
  int writeInt(const int* v, int count) { return Pack(v, count, 4); }
  int writeLong(const long* v, int count);
  int writeFloat(const float* v, int count) { return Pack(v, count, 4); }
  int writeDouble(const double* v, int count) { return Pack(v, count, 8); }

  // Completes the header and sends the message; returns the bytes sent less
  // the 4 header bytes. The writer is empty afterwards whatever happened.
  int flush(int type);
  int Send();  // the bytes sent, or what send() gave when it stopped early
  int Endian();
  int InitByteCounter();

private:
  KaDataOutput(const KaDataOutput&) = delete;
  KaDataOutput& operator=(const KaDataOutput&) = delete;

  int flag_;
  int socketFD_;
  std::vector<unsigned char> buffer_;  // the message being built, bufferSize_ bytes
  int bufferSize_;
  int byteCounter_;
  int endian_;
  int refused_;  // 1 once a Pack of this message did not fit
};

#endif
