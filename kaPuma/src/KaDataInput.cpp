#include "kaPuma/KaDataInput.h"

#include <assert.h>
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "KaWireFormat.h"
#include "KaWireFramer.h"
#include "network/KaSocket.h"

namespace kaPuma {

namespace {

// The most bytes one ready() call reads away from a stream it must drop, so
// that a peer flooding the channel costs a caller's tick a small fixed time.
const int kDrainPerCall = 8192;
const int kDrainChunk = 2048;

int wouldWait(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

KaDataInput::KaDataInput(KaSocket* socket, int capacity)
    : socketFD_(socket ? socket->socketFD() : -1),
      bufferSize_(0),
      byteCounter_(KA_WIRE_HEADER),
      framer_(new KaWireFramer(KA_WIRE_HEADER, 0)),
      head_{0, 0},
      headGot_(0),
      got_(0) {
  Init(capacity);
}

KaDataInput::~KaDataInput() = default;

void KaDataInput::Init(int capacity) {
  assert(capacity >= 0 && capacity + KA_WIRE_HEADER <= KA_WIRE_MAX_MESSAGE);
  byteCounter_ = KA_WIRE_HEADER;
  bufferSize_ = capacity + KA_WIRE_HEADER;
  buffer_.assign(bufferSize_, 0);
  framer_->reset(bufferSize_);
  headGot_ = 0;
  got_ = 0;
}

void KaDataInput::bufferSize(int capacity) { Init(capacity); }

int KaDataInput::InitByteCounter() {
  byteCounter_ = KA_WIRE_HEADER;
  return byteCounter_;
}

int KaDataInput::ready() {
  if (!Drain()) return -1;
  if (framer_->state() == KaWireFramer::KA_FRAME_HEADER) {
    while (headGot_ < 2) {
      ssize_t n = recv(socketFD_, head_ + headGot_, 2 - headGot_, MSG_DONTWAIT);
      if (n > 0) {
        headGot_ += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && wouldWait(errno)) return -1;
      if (n == 0 && headGot_ == 0) return -1;  // the peer has gone between messages
      framer_->cut(n == 0 ? ECONNRESET : errno, 0, 0);
      headGot_ = 0;
      got_ = 0;
      return -2;
    }
    headGot_ = 0;
    got_ = 0;
    if (!framer_->header(head_, 2)) {
      Drain();
      return -1;
    }
    // The last message ends here: its bytes give way to the new one.
    memset(buffer_.data(), 0, bufferSize_);
    memcpy(buffer_.data(), head_, 2);
    got_ = 2;
    byteCounter_ = KA_WIRE_HEADER;
  }
  const int size = framer_->size();
  int held = Receive();
  if (held == size) {
    framer_->delivered();
    byteCounter_ = KA_WIRE_HEADER;
    return size;
  }
  if (held > 0) return -1;  // the rest has not arrived yet
  // Whatever of this message still comes is not the start of the next one.
  framer_->cut(held == 0 ? ECONNRESET : errno, got_, 1);
  got_ = 0;
  return -2;
}

int KaDataInput::Receive() {
  const int size = framer_->size();
  while (got_ < size) {
    ssize_t n = recv(socketFD_, buffer_.data() + got_, size - got_, MSG_DONTWAIT);
    if (n > 0) {
      got_ += static_cast<int>(n);
    } else if (n == 0) {
      return 0;
    } else if (errno == EINTR) {
      continue;
    } else {
      return wouldWait(errno) ? got_ : -1;
    }
  }
  return got_;
}

int KaDataInput::Drain() {
  char scratch[kDrainChunk];
  int budget = kDrainPerCall;
  for (;;) {
    const KaWireFramer::State state = framer_->state();
    const int discarding = state == KaWireFramer::KA_FRAME_DISCARD;
    if (!discarding && state != KaWireFramer::KA_FRAME_RESYNC) return 1;
    if (budget == 0) return 0;
    int want = budget < kDrainChunk ? budget : kDrainChunk;
    if (discarding && framer_->toDiscard() < want) want = framer_->toDiscard();
    ssize_t n = recv(socketFD_, scratch, want, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Nothing more waiting (or nothing more to come): a stream that could
      // not be framed starts again with the next byte to arrive.
      if (!discarding) framer_->resynced();
      return discarding ? 0 : 1;
    }
    budget -= static_cast<int>(n);
    if (discarding) framer_->discarded(static_cast<int>(n));
  }
}

CMappedMsg KaDataInput::GetMsg() {
  CMappedMsg msg;
  const int size = framer_->size();
  if (framer_->state() == KaWireFramer::KA_FRAME_HEADER && got_ >= KA_WIRE_HEADER && got_ == size)
    msg.SetMsg(buffer_.data(), size);
  return msg;
}

int KaDataInput::Peek() {
  int waiting = 0;
  if (ioctl(socketFD_, FIONREAD, &waiting) < 0) {
    perror("KaDataInput::Peek():ioctl() error");
    return -1;
  }
  return waiting;
}

int KaDataInput::Peek(void* items, int count) {
  int waiting = Peek();
  if (waiting < count) return waiting;
  ssize_t n = recv(socketFD_, items, count, MSG_PEEK | MSG_DONTWAIT);
  if (n < count) {
    perror("KaDataInput::Peek():recv() error");
    return -1;
  }
  return waiting;
}

int KaDataInput::select(long milliseconds) {
  // poll rather than select: a descriptor number above FD_SETSIZE must not
  // write outside an fd_set.
  struct pollfd watched = {socketFD_, POLLIN, 0};
  long limit = milliseconds < 0 ? 0 : milliseconds;
  int rc = poll(&watched, 1, limit > INT_MAX ? INT_MAX : static_cast<int>(limit));
  if (rc < 0) {
    perror("KaDataInput: select() error");
    return 0;
  }
  return rc > 0 && (watched.revents & POLLIN) ? 1 : 0;
}

}  // namespace kaPuma
