#ifndef KA_PUMA_DATA_INPUT_H
#define KA_PUMA_DATA_INPUT_H

#include <memory>
#include <vector>

#include "network/CMappedMsg.h"

class KaSocket;
class KaWireFramer;

// The robot-side tree. Its classes live in namespace kaPuma, are included
// from "kaPuma/..." and are built by targets of their own (kaPuma_*), so a
// program gets them only by asking for them, and a program that links both
// trees has two distinct classes: ::KaDataInput (network/KaDataInput.h,
// target KaDataInput) unpacks items itself, kaPuma::KaDataInput hands out
// message objects.
namespace kaPuma {

// Reader of framed, typed messages (the wire format of KaDataOutput) on a
// connected, non-blocking KaSocket that hands each complete message out as a
// CMappedMsg viewing its own receive buffer.
//
// Calling order: ready() until it returns 0 or more, then GetMsg(), then the
// message object's reads. The message stays valid until the next message
// header arrives (a later ready() call); bufferSize() and the destructor end
// it at once.
//
// ready() never blocks and does a bounded amount of work per call: it takes
// what has arrived of the current message into the buffer (a header split
// across reads is put together), and never reads past that message. A stream
// that breaks the format is reported through perror with
// "KaDataInput: ready() error" and the reader stays in step where it can:
//   - a size field larger than the buffer: the message is dropped, its bytes
//     read away as they arrive, a bounded amount per call (EMSGSIZE);
//   - a size field below 4 (negative included): no message boundary can be
//     found any more; the bytes waiting are read away, a bounded amount per
//     call, and the first byte to arrive after a call that found nothing
//     more waiting starts a new header (EPROTO);
//   - a peer that goes away, or a receive that fails, in the middle of a
//     message: the part received is dropped and ready() returns -2 once.
// After a dropped or cut message GetMsg() yields an empty message, never a
// stale one.
//
// Nothing here allocates after construction. The socket is not owned and
// must outlive the reader.
class KaDataInput {
public:
  KaDataInput(KaSocket* socket, int capacity);  // capacity 0 .. 32763 bytes
  ~KaDataInput();

  void Init(int capacity);
  void bufferSize(int capacity);  // new capacity; the last message is dropped

  // The size of a complete message, header included; -1 while none is
  // complete; -2 when a message was cut by a receive error or a peer gone.
  int ready();
  // The last complete message, viewing the buffer; an empty message (size 0,
  // no bytes) when there is none.
  CMappedMsg GetMsg();

  // Waits up to milliseconds for the socket to become readable: 1 or 0.
  int select(long milliseconds);
  int Peek();                        // bytes waiting on the socket, or -1
  int Peek(void* items, int count);  // copies count waiting bytes without taking them
  // Takes what has arrived of the current message into the buffer: the
  // bytes of it held so far, 0 when the peer closed before it was whole, -1
  // on a receive error.
  int Receive();
  int InitByteCounter();

private:
  KaDataInput(const KaDataInput&) = delete;
  KaDataInput& operator=(const KaDataInput&) = delete;

  int Drain();  // reads away what must be dropped, within the budget; 1 when done

  int socketFD_;
  std::vector<char> buffer_;  // the message being received or last received, header first
  int bufferSize_;
  int byteCounter_;
  std::unique_ptr<KaWireFramer> framer_;  // where the stream stands; every fault reported
  unsigned char head_[2];                 // size field of the next header, as it arrives
  int headGot_;                           // bytes of head_ received
  int got_;                               // bytes of the current message in buffer_
};

}  // namespace kaPuma

#endif
