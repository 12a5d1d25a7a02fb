/*
 * Collects typed items into one message and sends it over a socket as a single frame. Pack encodes
 * items behind the space kept for the header, and flush fills in that header, since the size is
 * known only then, sends the bytes and starts the next message. An item that does not fit condemns
 * the whole message, so the peer never receives one with items left out.
 */
#include "network/KaDataOutput.h"

#include <assert.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "KaWireFormat.h"
#include "network/KaSocket.h"

KaDataOutput::KaDataOutput(KaSocket* socket, int capacity)
    : flag_(0),
      socketFD_(socket ? socket->socketFD() : -1),
      bufferSize_(0),
      byteCounter_(KA_WIRE_HEADER),
      endian_(0),
      refused_(0) {
  flag_ = Init(capacity);
}

KaDataOutput::~KaDataOutput() = default;

int KaDataOutput::Init(int capacity) {
  // The header counts toward the largest size the signed 16-bit field can hold, so capacity may be
  // at most 32767 - 4 = 32763.
  assert(capacity >= 0 && capacity + KA_WIRE_HEADER <= KA_WIRE_MAX_MESSAGE);
  endian_ = Endian();
  byteCounter_ = KA_WIRE_HEADER;
  refused_ = 0;
  bufferSize_ = capacity + KA_WIRE_HEADER;
  buffer_.assign(bufferSize_, 0);
  return 1;
}

int KaDataOutput::bufferSize(int capacity) {
  flag_ = Init(capacity);
  return flag_;
}

int KaDataOutput::Endian() {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return 1;
#else
  return 0;
#endif
}

int KaDataOutput::InitByteCounter() {
  byteCounter_ = KA_WIRE_HEADER;
  return byteCounter_;
}

int KaDataOutput::Pack(const void* items, int count, int itemSize) {
  assert(itemSize == 1 || itemSize == 2 || itemSize == 4 || itemSize == 8);
  assert(count >= 0);
  // With capacity 10 the buffer has 14 bytes: two ints move the cursor from 4 to 12, and a third
  // fails because (14 - 12) / 4 = 0. From then on even items that would fit are refused until
  // flush or Init.
  if (refused_ || count > (bufferSize_ - byteCounter_) / itemSize) {
    if (!refused_) printf("KaDataOutput: Pack() beyond capacity, message dropped\n");
    refused_ = 1;
    return 0;
  }
  const unsigned char* in = static_cast<const unsigned char*>(items);
  unsigned char* out = buffer_.data() + byteCounter_;
  for (int i = 0; i < count; i++, in += itemSize, out += itemSize) kaWireEncodeItem(out, in, itemSize);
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
    // Nothing was sent, so the return value becomes 0 - 4 = -4; a sent message without payload
    // returns 0.
    sent = 0;
  } else {
    kaWirePutHeader(buffer_.data(), byteCounter_, type);
    sent = Send();
    if (sent != byteCounter_) perror("KaDataOutput: flush() error");
  }
  memset(buffer_.data(), 0, bufferSize_);
  byteCounter_ = KA_WIRE_HEADER;
  refused_ = 0;
  return sent - KA_WIRE_HEADER;
}

int KaDataOutput::Send() {
  const unsigned char* next = buffer_.data();
  int left = byteCounter_;
  while (left > 0) {
    // MSG_NOSIGNAL: a peer that has gone must not kill a servo loop.
    ssize_t n = send(socketFD_, next, left, MSG_NOSIGNAL);
    if (n <= 0) return static_cast<int>(n);
    // send may take only part of the bytes, so the loop goes on from the first unsent one.
    next += n;
    left -= static_cast<int>(n);
  }
  return byteCounter_;
}
