#include "network/KaDataOutput.h"

#include <assert.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "network/KaSocket.h"

namespace {

// The size field is read back as a signed 16-bit value.
const int kMaxMessage = 32767;

void putBig32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace

KaDataOutput::KaDataOutput(KaSocket* socket, int capacity)
    : flag_(0), socketFD_(socket ? socket->socketFD() : -1), buffer_(nullptr), bufferSize_(0),
      byteCounter_(4), endian_(0), refused_(0) {
  flag_ = Init(capacity);
}

KaDataOutput::~KaDataOutput() { delete[] buffer_; }

int KaDataOutput::Init(int capacity) {
  assert(capacity >= 0 && capacity + 4 <= kMaxMessage);
  endian_ = Endian();
  byteCounter_ = 4;
  refused_ = 0;
  bufferSize_ = capacity + 4;
  buffer_ = new char[bufferSize_];
  memset(buffer_, 0, bufferSize_);
  return 1;
}

int KaDataOutput::bufferSize(int capacity) {
  delete[] buffer_;
  buffer_ = nullptr;
  flag_ = Init(capacity);
  return flag_;
}

int KaDataOutput::Endian() {
  int one = 1;
  return *reinterpret_cast<char*>(&one) != 0 ? 1 : 0;
}

int KaDataOutput::InitByteCounter() {
  byteCounter_ = 4;
  return byteCounter_;
}

int KaDataOutput::Pack(const void* items, int count, int itemSize) {
  assert(itemSize == 1 || itemSize == 2 || itemSize == 4 || itemSize == 8);
  assert(count >= 0);
  if (refused_ || count > (bufferSize_ - byteCounter_) / itemSize) {
    if (!refused_) printf("KaDataOutput: Pack() beyond capacity, message dropped\n");
    refused_ = 1;
    return 0;
  }
  const unsigned char* in = static_cast<const unsigned char*>(items);
  unsigned char* out = reinterpret_cast<unsigned char*>(buffer_) + byteCounter_;
  for (int i = 0; i < count; i++, in += itemSize, out += itemSize) {
    switch (itemSize) {
      case 1:
        out[0] = in[0];
        break;
      case 2: {
        uint16_t v;
        memcpy(&v, in, 2);
        out[0] = static_cast<unsigned char>(v >> 8);
        out[1] = static_cast<unsigned char>(v);
        break;
      }
      case 4: {
        uint32_t v;
        memcpy(&v, in, 4);
        putBig32(out, v);
        break;
      }
      default: {
        // The integer value of the bit pattern does not depend on the host's
        // byte order, so low word first holds on either kind of host.
        uint64_t v;
        memcpy(&v, in, 8);
        putBig32(out, static_cast<uint32_t>(v));
        putBig32(out + 4, static_cast<uint32_t>(v >> 32));
        break;
      }
    }
  }
  byteCounter_ += count * itemSize;
  return count * itemSize;
}

int KaDataOutput::writeLong(const long* v, int count) {
  int bytes = 0;
  for (int i = 0; i < count; i++) {
    int32_t item = static_cast<int32_t>(v[i]);
    bytes += Pack(&item, 1, 4);
  }
  return bytes;
}

int KaDataOutput::flush(int type) {
  int sent;
  if (refused_) {
    errno = EMSGSIZE;
    perror("KaDataOutput: flush() error");
    sent = 0;
  } else {
    unsigned char* head = reinterpret_cast<unsigned char*>(buffer_);
    head[0] = static_cast<unsigned char>(byteCounter_ >> 8);
    head[1] = static_cast<unsigned char>(byteCounter_);
    head[2] = static_cast<unsigned char>(type >> 8);
    head[3] = static_cast<unsigned char>(type);
    sent = Send();
    if (sent != byteCounter_) perror("KaDataOutput: flush() error");
  }
  memset(buffer_, 0, bufferSize_);
  byteCounter_ = 4;
  refused_ = 0;
  return sent - 4;
}

int KaDataOutput::Send() {
  const char* next = buffer_;
  int left = byteCounter_;
  while (left > 0) {
    // MSG_NOSIGNAL: a peer that has gone must not kill a servo loop.
    ssize_t n = send(socketFD_, next, left, MSG_NOSIGNAL);
    if (n <= 0) return static_cast<int>(n);
    next += n;
    left -= static_cast<int>(n);
  }
  return byteCounter_;
}
