/*
 * Tracks where a reader stands in a stream of framed messages and how it recovers from a bad one.
 * The calls move state_ on and the reader acts on the new state; discard_ counts the bytes still
 * to be read away and is above zero in KA_FRAME_DISCARD.
 */
#include "KaWireFramer.h"

#include <errno.h>
#include <stdio.h>

#include "KaWireFormat.h"

KaWireFramer::KaWireFramer(int capacity, int reportOnce)
    : state_(KA_FRAME_HEADER),
      capacity_(capacity),
      size_(0),
      discard_(0),
      reportOnce_(reportOnce),
      reported_(0) {}

// Leaves reported_ alone, so a report-once framer that has spoken stays quiet until delivered().
void KaWireFramer::reset(int capacity) {
  state_ = KA_FRAME_HEADER;
  capacity_ = capacity;
  size_ = 0;
  discard_ = 0;
}

void KaWireFramer::resize(int capacity) {
  capacity_ = capacity;
  // header() must judge the size again, as it may no longer fit.
  if (state_ == KA_FRAME_BODY) state_ = KA_FRAME_HEADER;
}

int KaWireFramer::header(const unsigned char* sizeField, int consumed) {
  size_ = kaWireSize(sizeField);
  if (size_ < KA_WIRE_HEADER) {
    // No boundary can be trusted after this: start again on fresh bytes.
    fault(EPROTO);
    state_ = KA_FRAME_RESYNC;
    return 0;
  }
  if (size_ > capacity_) {
    fault(EMSGSIZE);
    // With size 100, capacity 64 and 2 header bytes taken, 98 bytes remain to be dropped.
    discard_ = size_ - consumed;
    state_ = discard_ > 0 ? KA_FRAME_DISCARD : KA_FRAME_HEADER;
    return 0;
  }
  state_ = KA_FRAME_BODY;
  return 1;
}

void KaWireFramer::delivered() {
  state_ = KA_FRAME_HEADER;
  reported_ = 0;
}

void KaWireFramer::cut(int error, int got, int dropRest) {
  fault(error);
  discard_ = dropRest && size_ > got ? size_ - got : 0;
  state_ = discard_ > 0 ? KA_FRAME_DISCARD : KA_FRAME_HEADER;
}

void KaWireFramer::discarded(int n) {
  discard_ -= n;
  if (discard_ <= 0) {
    discard_ = 0;
    state_ = KA_FRAME_HEADER;
  }
}

void KaWireFramer::resynced() { state_ = KA_FRAME_HEADER; }

void KaWireFramer::abandon() {
  discard_ = 0;
  state_ = KA_FRAME_HEADER;
}

void KaWireFramer::fault(int error) {
  if (reportOnce_ && reported_) return;
  reported_ = 1;
  errno = error;
  perror("KaDataInput: ready() error");
}
