#include "network/KaDataInput.h"

#include <assert.h>
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

#include "KaWireFormat.h"
#include "KaWireFramer.h"
#include "network/KaSocket.h"

namespace {

// The receive area holds at least two of the largest messages and at least
// this many bytes, so that one recv() takes a burst of small messages at
// once while costing a tick only a few microseconds.
const int kStreamMin = 4096;

}  // namespace

KaDataInput::KaDataInput(KaSocket* socket, int capacity)
    : flag_(0),
      socketFD_(socket ? socket->socketFD() : -1),
      bufferSize_(0),
      byteCounter_(KA_WIRE_HEADER),
      type_(0),
      endian_(0),
      framer_(new KaWireFramer(KA_WIRE_HEADER, 1)),
      head_(0),
      tail_(0),
      used_(0),
      lastFull_(0) {
  flag_ = Init(capacity);
}

KaDataInput::~KaDataInput() = default;

int KaDataInput::Init(int capacity) {
  assert(capacity >= 0 && capacity + KA_WIRE_HEADER <= KA_WIRE_MAX_MESSAGE);
  endian_ = Endian();
  byteCounter_ = KA_WIRE_HEADER;
  bufferSize_ = capacity + KA_WIRE_HEADER;
  buffer_.assign(bufferSize_, 0);
  used_ = 0;
  // Bytes already taken from the socket stay, so the reader keeps its place
  // in the stream; the header in front of them is read again.
  int held = tail_ - head_;
  std::vector<unsigned char> stream(std::max(std::max(kStreamMin, 2 * bufferSize_), held));
  if (held > 0) memcpy(stream.data(), stream_.data() + head_, held);
  stream_.swap(stream);
  head_ = 0;
  tail_ = held;
  framer_->resize(bufferSize_);
  return 1;
}

int KaDataInput::bufferSize(int capacity) {
  flag_ = Init(capacity);
  return flag_;
}

int KaDataInput::Endian() {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return 1;
#else
  return 0;
#endif
}

int KaDataInput::InitByteCounter() {
  byteCounter_ = KA_WIRE_HEADER;
  return byteCounter_;
}

int KaDataInput::ready() {
  if (framer_->state() == KaWireFramer::KA_FRAME_RESYNC) {
    // Everything up to the moment the socket runs dry is read away, one
    // receive area's worth per call.
    Drop();
    Receive();
    Drop();
    if (!More()) framer_->resynced();
    return -1;
  }
  int n = Frame();
  if (n >= 0 || framer_->state() == KaWireFramer::KA_FRAME_RESYNC) return n;
  if (Receive() <= 0) return -1;
  return Frame();
}

int KaDataInput::Frame() {
  for (;;) {
    int held = tail_ - head_;
    if (framer_->state() == KaWireFramer::KA_FRAME_DISCARD) {
      int gone = std::min(framer_->toDiscard(), held);
      framer_->discarded(gone);
      head_ += gone;
      if (framer_->state() == KaWireFramer::KA_FRAME_DISCARD) return -1;
      held -= gone;
    }
    if (framer_->state() == KaWireFramer::KA_FRAME_HEADER) {
      if (held < 2) return -1;
      Clear();
      byteCounter_ = KA_WIRE_HEADER;
      // The header stays in the stream until the whole message is there.
      if (!framer_->header(stream_.data() + head_, 0)) {
        if (framer_->state() != KaWireFramer::KA_FRAME_RESYNC) continue;
        Drop();
        if (!More()) framer_->resynced();
        return -1;
      }
    }
    const int size = framer_->size();
    if (held < size) return -1;
    memcpy(buffer_.data(), stream_.data() + head_, size);
    used_ = size;
    head_ += size;
    if (head_ == tail_) Drop();
    type_ = kaWireType(buffer_.data());
    framer_->delivered();
    byteCounter_ = KA_WIRE_HEADER;
    return size - KA_WIRE_HEADER;
  }
}

int KaDataInput::Receive() {
  if (head_ > 0) {
    memmove(stream_.data(), stream_.data() + head_, tail_ - head_);
    tail_ -= head_;
    head_ = 0;
  }
  int room = static_cast<int>(stream_.size()) - tail_;
  if (room == 0) {
    lastFull_ = 1;
    return -1;
  }
  ssize_t n = recv(socketFD_, stream_.data() + tail_, room, MSG_DONTWAIT);
  if (n > 0) {
    tail_ += static_cast<int>(n);
    lastFull_ = n == room;
    return static_cast<int>(n);
  }
  lastFull_ = 0;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return -1;
  // The peer has closed or the connection failed: a message begun will
  // never be completed.
  const KaWireFramer::State state = framer_->state();
  if (tail_ > 0 || state == KaWireFramer::KA_FRAME_DISCARD || state == KaWireFramer::KA_FRAME_BODY) {
    framer_->cut(n < 0 ? errno : EPIPE, 0, 0);
    Drop();
    Clear();
  }
  return n < 0 ? -1 : 0;
}

int KaDataInput::More() {
  // A receive that was not given room for everything may have left bytes.
  int waiting = 0;
  return lastFull_ && ioctl(socketFD_, FIONREAD, &waiting) == 0 && waiting > 0;
}

void KaDataInput::Clear() {
  memset(buffer_.data(), 0, used_);
  used_ = 0;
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
  if (count < 0) count = 0;
  int waiting = Peek();
  if (waiting < 0) return -1;
  int held = tail_ - head_;
  if (held + waiting < count) return held + waiting;
  int fromHeld = std::min(held, count);
  memcpy(items, stream_.data() + head_, fromHeld);
  if (count > fromHeld) {
    ssize_t n =
        recv(socketFD_, static_cast<char*>(items) + fromHeld, count - fromHeld, MSG_PEEK | MSG_DONTWAIT);
    if (n < count - fromHeld) {
      perror("KaDataInput::Peek():recv() error");
      return -1;
    }
  }
  return held + waiting;
}

int KaDataInput::pending() const {
  if (lastFull_) return 1;
  const int held = tail_ - head_;
  switch (framer_->state()) {
    case KaWireFramer::KA_FRAME_HEADER: {
      if (held < 2) return 0;
      const int size = kaWireSize(stream_.data() + head_);
      return size < KA_WIRE_HEADER || size > bufferSize_ || size <= held;
    }
    case KaWireFramer::KA_FRAME_BODY:
      return framer_->size() <= held;
    case KaWireFramer::KA_FRAME_DISCARD:
      return held > 0;
    case KaWireFramer::KA_FRAME_RESYNC:
      return held > 0;
  }
  return 0;
}

int KaDataInput::select(long milliseconds) {
  int held = tail_ - head_;
  const KaWireFramer::State state = framer_->state();
  if (state != KaWireFramer::KA_FRAME_DISCARD && state != KaWireFramer::KA_FRAME_RESYNC && held >= 2) {
    int size = kaWireSize(stream_.data() + head_);
    if (size >= KA_WIRE_HEADER && size <= bufferSize_ && size <= held) return 1;
  }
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

int KaDataInput::Unpack(void* items, int count, int itemSize) {
  assert(itemSize == 1 || itemSize == 2 || itemSize == 4 || itemSize == 8);
  assert(count >= 0);
  unsigned char* out = static_cast<unsigned char*>(items);
  if (count > (bufferSize_ - byteCounter_) / itemSize) {
    memset(out, 0, static_cast<size_t>(count) * itemSize);
    return 0;
  }
  const unsigned char* in = buffer_.data() + byteCounter_;
  for (int i = 0; i < count; i++, in += itemSize, out += itemSize) kaWireDecodeItem(out, in, itemSize);
  byteCounter_ += count * itemSize;
  return count * itemSize;
}

int KaDataInput::readLong(long* v, int count) {
  int bytes = 0;
  for (int i = 0; i < count; i++) {
    int32_t item = 0;
    bytes += Unpack(&item, 1, 4);
    v[i] = item;
  }
  return bytes;
}
