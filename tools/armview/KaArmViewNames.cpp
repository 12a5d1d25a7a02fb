#include "KaArmViewNames.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/KaTelemetryReader.h"

namespace {

// The part of the header that holds the names, from namesSeq to the end of
// userNames.
const size_t kFrom = offsetof(KaTelemetryHeader, namesSeq);
const size_t kTo = offsetof(KaTelemetryHeader, userNames) + sizeof(KaTelemetryHeader::userNames);

int readAll(int fd, void* to, size_t bytes, off_t at) {
  ssize_t got;
  do {
    got = pread(fd, to, bytes, at);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(bytes);
}

int seqAt(int fd, uint32_t* seq) { return readAll(fd, seq, sizeof(*seq), static_cast<off_t>(kFrom)); }

int wellFormed(const char* name) {
  int len = 0;
  for (; len < KA_TELEMETRY_NAME_BYTES && name[len]; len++) {
    const char c = name[len];
    const int alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const int digit = c >= '0' && c <= '9';
    if (!alpha && !(digit && len > 0)) return 0;
  }
  return len > 0 && len < KA_TELEMETRY_NAME_BYTES;
}

}  // namespace

KaArmViewNames::KaArmViewNames() : fd_(-1) {}

KaArmViewNames::~KaArmViewNames() { close(); }

void KaArmViewNames::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int KaArmViewNames::open(const char* name, const KaTelemetryReader& reader) {
  close();
  if (!name || !reader.isOpen()) return 0;
  // O_NONBLOCK: a FIFO put under the name must not hang the open.
  const int fd = shm_open(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  struct stat st;
  KaTelemetryHeader h;
  const int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 st.st_size >= static_cast<off_t>(sizeof(KaTelemetryHeader)) && readAll(fd, &h, sizeof(h), 0) &&
                 memcmp(h.magic, KA_TELEMETRY_MAGIC, sizeof(h.magic)) == 0 && h.version == KA_TELEMETRY_VERSION &&
                 h.runId == reader.runId() && h.writerPid == reader.writerPid() &&
                 // Opened after the reader's ring and the name still leads
                 // there: this descriptor is of the reader's object.
                 !reader.replaced();
  if (!ok) {
    ::close(fd);
    return 0;
  }
  fd_ = fd;
  return 1;
}

int KaArmViewNames::names(uint32_t seq, std::vector<std::string>& out) {
  if (fd_ < 0 || (seq & 1u)) return 0;
  uint32_t s1 = 0, s2 = 0;
  char part[kTo - kFrom];
  if (!seqAt(fd_, &s1) || s1 != seq) return 0;
  if (!readAll(fd_, part, sizeof(part), static_cast<off_t>(kFrom))) return 0;
  if (!seqAt(fd_, &s2) || s2 != s1) return 0;
  uint32_t count;
  memcpy(&count, part + (offsetof(KaTelemetryHeader, namesCount) - kFrom), sizeof(count));
  if (count > static_cast<uint32_t>(KA_TELEMETRY_USER_SIGNALS)) return 0;  // not a writer of this layout
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; i++) {
    const char* n = part + (offsetof(KaTelemetryHeader, userNames) - kFrom) + i * KA_TELEMETRY_NAME_BYTES;
    names.push_back(wellFormed(n) ? std::string(n, strnlen(n, KA_TELEMETRY_NAME_BYTES)) : std::string());
  }
  out.swap(names);
  return 1;
}
