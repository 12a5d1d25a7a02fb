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

#include "network/KaSocket.h"

namespace {

const int kMaxMessage = 32767;

uint32_t getBig32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

KaDataInput::KaDataInput(KaSocket* socket, int capacity)
    : flag_(0), socketFD_(socket ? socket->socketFD() : -1), buffer_(nullptr), bufferSize_(0),
      byteCounter_(4), size_(0), type_(0), endian_(0), readSize_(1), discard_(0) {
  flag_ = Init(capacity);
}

KaDataInput::~KaDataInput() { delete[] buffer_; }

int KaDataInput::Init(int capacity) {
  assert(capacity >= 0 && capacity + 4 <= kMaxMessage);
  endian_ = Endian();
  byteCounter_ = 4;
  bufferSize_ = capacity + 4;
  buffer_ = new char[bufferSize_];
  memset(buffer_, 0, bufferSize_);
  readSize_ = 1;
  discard_ = 0;
  return 1;
}

int KaDataInput::bufferSize(int capacity) {
  delete[] buffer_;
  buffer_ = nullptr;
  flag_ = Init(capacity);
  return flag_;
}

int KaDataInput::Endian() {
  int one = 1;
  return *reinterpret_cast<char*>(&one) != 0 ? 1 : 0;
}

int KaDataInput::InitByteCounter() {
  byteCounter_ = 4;
  return byteCounter_;
}

int KaDataInput::ready() {
  if (discard_ > 0) {
    discard_ -= Discard(discard_);
    if (discard_ > 0) return -1;
  }
  if (readSize_ == 1) {
    unsigned char head[2];
    if (Peek(head, 2) < 2) return -1;
    size_ = static_cast<short>((head[0] << 8) | head[1]);
    if (size_ < 4) {
      // No boundary can be trusted after this: start again on fresh bytes.
      errno = EPROTO;
      perror("KaDataInput: ready() error");
      Discard(INT_MAX);
      return -1;
    }
    if (size_ > bufferSize_) {
      errno = EMSGSIZE;
      perror("KaDataInput: ready() error");
      discard_ = size_ - Discard(size_);
      return -1;
    }
    memset(buffer_, 0, bufferSize_);
    byteCounter_ = 4;
    readSize_ = 0;
  }
  if (Peek() < size_) return -1;
  int n = Receive();
  readSize_ = 1;
  if (n != size_) {
    perror("KaDataInput: ready() error");
    if (n > 0) discard_ = size_ - n;
    return -1;
  }
  const unsigned char* head = reinterpret_cast<unsigned char*>(buffer_);
  type_ = static_cast<short>((head[2] << 8) | head[3]);
  byteCounter_ = 4;
  return size_ - 4;
}

int KaDataInput::Receive() {
  int got = 0;
  while (got < size_) {
    ssize_t n = recv(socketFD_, buffer_ + got, size_ - got, 0);
    if (n < 0) return got > 0 ? got : static_cast<int>(n);
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  return got;
}

int KaDataInput::Discard(int count) {
  int gone = 0;
  while (gone < count) {
    int chunk = count - gone < bufferSize_ ? count - gone : bufferSize_;
    ssize_t n = recv(socketFD_, buffer_, chunk, MSG_DONTWAIT);
    if (n <= 0) break;
    gone += static_cast<int>(n);
  }
  return gone;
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
  ssize_t n = recv(socketFD_, items, count, MSG_PEEK);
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

int KaDataInput::Unpack(void* items, int count, int itemSize) {
  assert(itemSize == 1 || itemSize == 2 || itemSize == 4 || itemSize == 8);
  assert(count >= 0);
  unsigned char* out = static_cast<unsigned char*>(items);
  if (count > (bufferSize_ - byteCounter_) / itemSize) {
    memset(out, 0, static_cast<size_t>(count) * itemSize);
    return 0;
  }
  const unsigned char* in = reinterpret_cast<unsigned char*>(buffer_) + byteCounter_;
  for (int i = 0; i < count; i++, in += itemSize, out += itemSize) {
    switch (itemSize) {
      case 1:
        out[0] = in[0];
        break;
      case 2: {
        uint16_t v = static_cast<uint16_t>((in[0] << 8) | in[1]);
        memcpy(out, &v, 2);
        break;
      }
      case 4: {
        uint32_t v = getBig32(in);
        memcpy(out, &v, 4);
        break;
      }
      default: {
        uint64_t v = static_cast<uint64_t>(getBig32(in)) |
                     (static_cast<uint64_t>(getBig32(in + 4)) << 32);
        memcpy(out, &v, 8);
        break;
      }
    }
  }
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
