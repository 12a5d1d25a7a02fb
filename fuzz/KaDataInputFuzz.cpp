// Fuzz target for both message readers over a local stream pair: the core
// reader (network/KaDataInput.h), which unpacks items itself, and the
// robot-side reader (kaPuma/KaDataInput.h), which hands out message objects;
// every input runs against both.
//
// The input is a script: a capacity for the reader, then operations that
// queue messages (some larger than the reader takes), write the queued bytes
// into the stream cut at the points the input chooses, and poll the reader.
// Every message the reader reports must be the next one queued that fits, in
// order, whole, with nothing of another message behind its payload, and
// only once all of its bytes were written; no poll may take more than a small
// fixed amount from the stream. A script may end in a broken header followed
// by arbitrary bytes: after it the reader must stay memory-safe and bounded,
// and report nothing that was not sent.

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <deque>
#include <vector>

#include "kaPuma/KaDataInput.h"
#include "network/KaDataInput.h"
#include "network/KaSocket.h"

namespace {

// The most one poll may take from the stream: the core reader's receive
// area, the robot-side reader's drain budget plus one message.
const int kMostPerPoll = 8192 + 32768;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "reader fuzz: %s\n", what);
    abort();
  }
}

struct Script {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  int byte() { return at < size ? data[at++] : 0; }
  int word() { return (byte() << 8) | byte(); }
};

struct Expected {
  long end;  // stream offset just past the message
  int type;
  std::vector<uint8_t> payload;
};

// The core reader: ready() gives the payload size, the items are unpacked
// from the reader; reading past the payload within the capacity gives zeros.
class CoreReader {
public:
  CoreReader(KaSocket* socket, int capacity) : in_(socket, capacity), capacity_(capacity) {
    check(in_.flag() == 1, "reader flag");
  }
  int ready() { return in_.ready(); }
  int type() const { return in_.type(); }
  // The payload of n bytes, then up to 8 bytes behind it that must be zero.
  int read(uint8_t* out, int n) {
    int behind = capacity_ - n < 8 ? capacity_ - n : 8;
    in_.readChar(reinterpret_cast<char*>(out), n + behind);
    return behind;
  }

private:
  KaDataInput in_;
  int capacity_;
};

// The robot-side reader: ready() gives the whole size, the message object
// views exactly the message's bytes.
class MappedReader {
public:
  MappedReader(KaSocket* socket, int capacity) : in_(socket, capacity) {}
  int ready() {
    int n = in_.ready();
    if (n < 0) return n;
    msg_ = in_.GetMsg();
    check(msg_.GetBufSize() == n, "message object's size");
    return n - 4;
  }
  int type() const {
    char* raw = nullptr;
    CMappedMsg m = msg_;
    check(m.GetRawMsg(raw) >= 4, "message object's bytes");
    return static_cast<int16_t>((static_cast<uint8_t>(raw[2]) << 8) | static_cast<uint8_t>(raw[3]));
  }
  int read(uint8_t* out, int n) {
    char* content = nullptr;
    check(msg_.GetContent(content) == n, "message object's payload size");
    if (n > 0) memcpy(out, content, n);
    return 0;
  }

private:
  kaPuma::KaDataInput in_;
  CMappedMsg msg_;
};

template <class Reader>
class Run {
public:
  explicit Run(int capacity) : capacity_(capacity) {
    int fds[2];
    check(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0, "socketpair");
    mine_ = new KaSocket(fds[0]);
    peer_ = new KaSocket(fds[1]);
    in_ = new Reader(mine_, capacity);
  }
  ~Run() {
    delete in_;
    delete mine_;
    delete peer_;
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Queues one well-formed message: payload bytes depend on its number, so
  // a stale or repeated delivery cannot pass for the right one.
  void queue(int type, int payloadSize) {
    int size = payloadSize + 4;
    std::vector<uint8_t> bytes(size);
    bytes[0] = static_cast<uint8_t>(size >> 8);
    bytes[1] = static_cast<uint8_t>(size);
    bytes[2] = static_cast<uint8_t>(type >> 8);
    bytes[3] = static_cast<uint8_t>(type);
    for (int i = 0; i < payloadSize; i++) bytes[4 + i] = static_cast<uint8_t>(serial_ * 131 + i * 7 + 1);
    serial_++;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    queued_ += size;
    if (!broken_ && size <= capacity_ + 4) {
      Expected e;
      e.end = queued_;
      e.type = static_cast<int16_t>(type);
      e.payload.assign(bytes.begin() + 4, bytes.end());
      expected_.push_back(e);
    }
  }

  // Queues bytes that break the framing; nothing after them is checked
  // against what was sent.
  void queueJunk(const std::vector<uint8_t>& junk) {
    pending_.insert(pending_.end(), junk.begin(), junk.end());
    queued_ += static_cast<long>(junk.size());
    broken_ = true;
  }

  // Writes up to count queued bytes; polls the reader whenever the stream
  // is full.
  void write(size_t count) {
    while (count > 0 && !pending_.empty()) {
      size_t n = count < pending_.size() ? count : pending_.size();
      std::vector<uint8_t> piece(pending_.begin(), pending_.begin() + n);
      ssize_t sent = send(peer_->socketFD(), piece.data(), n, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0) {
        check(errno == EAGAIN || errno == EWOULDBLOCK, "send");
        poll();
        continue;
      }
      pending_.erase(pending_.begin(), pending_.begin() + sent);
      written_ += sent;
      count -= sent;
    }
  }

  // One poll of the reader, checked.
  int poll() {
    int before = waiting();
    int n = in_->ready();
    int taken = before - waiting();
    check(taken >= 0 && taken <= kMostPerPoll, "one poll took more than its bound");
    if (n < 0) return n;
    check(n <= capacity_, "payload larger than the capacity");
    if (expected_.empty()) {
      check(broken_, "a message that was never sent");
      return n;
    }
    const Expected& e = expected_.front();
    check(e.end <= written_, "a message reported before all of it was written");
    check(n == static_cast<int>(e.payload.size()), "payload size");
    check(in_->type() == e.type, "type");
    std::vector<uint8_t> got(n + 8);
    int behind = in_->read(got.data(), n);
    check(n == 0 || memcmp(got.data(), e.payload.data(), n) == 0, "payload bytes");
    for (int i = 0; i < behind; i++) check(got[n + i] == 0, "bytes of another message behind the payload");
    expected_.pop_front();
    return n;
  }

  // Writes everything and polls until every expected message came.
  void finish() {
    write(pending_.size());
    for (int polls = 0; polls < 100000 && !expected_.empty(); polls++) poll();
    if (!broken_) check(expected_.empty(), "messages lost");
    for (int polls = 0; polls < 64; polls++) poll();
  }

private:
  int waiting() {
    int n = 0;
    ioctl(mine_->socketFD(), FIONREAD, &n);
    return n;
  }

  int capacity_;
  KaSocket* mine_;
  KaSocket* peer_;
  Reader* in_;
  std::vector<uint8_t> pending_;
  std::deque<Expected> expected_;
  long queued_ = 0;
  long written_ = 0;
  int serial_ = 0;
  bool broken_ = false;
};

template <class Reader>
void runScript(Script& s) {
  // Small capacities make oversized messages common; 1020 is the system's.
  int c = s.byte();
  int capacity = c >= 240 ? 1020 : c;
  Run<Reader> run(capacity);
  int ops = 0;
  while (s.more() && ops++ < 4000) {
    int op = s.byte();
    switch (op % 5) {
      case 0: {
        int type = s.word();
        // Mostly small messages, sometimes larger than any reader takes.
        int length = s.byte();
        if (op & 0x80) length = length * 64 + s.byte();
        if (length > 32763) length = 32763;
        run.queue(type, length);
        break;
      }
      case 1:
        run.write(1 + s.byte() % 64);
        break;
      case 2:
        run.write(1 + s.word());
        break;
      case 3:
        for (int i = 0, n = 1 + s.byte() % 8; i < n; i++) run.poll();
        break;
      default: {
        if ((op & 0xF0) != 0xF0) {
          run.write(1);
          break;
        }
        // A broken header, then the rest of the script as raw bytes.
        int size = s.byte() % 4;
        if (op & 0x08) size = 0x8000 | s.word();
        std::vector<uint8_t> junk = {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
        while (s.more()) junk.push_back(static_cast<uint8_t>(s.byte()));
        run.queueJunk(junk);
        break;
      }
    }
  }
  run.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every script runs against both readers: they must agree on what the
  // stream holds.
  Script core{data, size};
  runScript<CoreReader>(core);
  Script mapped{data, size};
  runScript<MappedReader>(mapped);
  return 0;
}
