#ifndef KA_WIRE_FRAMER_H
#define KA_WIRE_FRAMER_H

// Where a reader stands in a stream of framed messages (KaWireFormat.h), and
// what it does when the stream breaks the format; private to the message
// layer, shared by both readers (network/KaDataInput.h and
// kaPuma/KaDataInput.h), which differ only in how they take bytes from the
// socket and how they hand a message out.
//
// The framer never touches a socket or a byte of payload. A reader asks it
// what comes next (state()), reads that many bytes its own way, and tells it
// what it found:
//   KA_FRAME_HEADER   the next two bytes are a size field: header()
//   KA_FRAME_BODY     size() bytes of the message (header included) are to
//                     be taken whole: delivered() once they are, or cut()
//                     when the stream ends or fails before that
//   KA_FRAME_DISCARD  toDiscard() bytes of a dropped message are to be read
//                     away: discarded(n) for each n read away
//   KA_FRAME_RESYNC   no boundary can be trusted: the reader reads away what
//                     is waiting, then resynced() takes the next byte to
//                     arrive as a new header
//
// Faults are reported through perror with "KaDataInput: ready() error": a
// size field larger than the capacity (EMSGSIZE: the message is dropped),
// below the header's own size (EPROTO: resynchronise), or a message cut
// short. A framer made with reportOnce says so once until a good message
// arrives again; otherwise once a fault.
class KaWireFramer {
public:
  enum State { KA_FRAME_HEADER, KA_FRAME_BODY, KA_FRAME_DISCARD, KA_FRAME_RESYNC };

  // capacity: the largest whole message taken, header included.
  KaWireFramer(int capacity, int reportOnce);

  // Back to the start of a message, with a new capacity; nothing pending.
  void reset(int capacity);
  // A new capacity; a message being taken is taken again from its header,
  // a dropped message or a lost framing is still read away.
  void resize(int capacity);
  int capacity() const { return capacity_; }

  State state() const { return state_; }
  // The whole size of the message being taken (KA_FRAME_BODY).
  int size() const { return size_; }
  int toDiscard() const { return discard_; }

  // A size field, read at KA_FRAME_HEADER. consumed: bytes of this message
  // the reader has already taken from the stream (its header, or 0 when it
  // reads the header without taking it). 1 when the message is to be taken
  // (KA_FRAME_BODY); 0 when it is dropped (KA_FRAME_DISCARD, or HEADER again
  // when nothing of it is left to read away) or the framing is lost
  // (KA_FRAME_RESYNC), reported.
  int header(const unsigned char* sizeField, int consumed);

  // The message being taken arrived whole: back to KA_FRAME_HEADER.
  void delivered();
  // The message being taken was cut after `got` of its bytes by error (the
  // peer closed: EPIPE or ECONNRESET as the reader reports it). Reported;
  // with dropRest the rest of the message is read away if it still comes
  // (KA_FRAME_DISCARD), else the next byte is taken as a header.
  void cut(int error, int got, int dropRest);

  // n bytes of a dropped message were read away (n <= toDiscard()).
  void discarded(int n);
  // A stream that could not be framed has been read away.
  void resynced();
  // The reader gave up on a dropped message (the peer has gone).
  void abandon();

private:
  void fault(int error);

  State state_;
  int capacity_;
  int size_;
  int discard_;
  int reportOnce_;
  int reported_;
};

#endif
