#include "runtime/KaTelemetryReader.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Slots copied by one pread (and checked by a second): 4 KiB.
const int kBatch = 16;

// Opens the name without following a link and without blocking on whatever
// lies there (a FIFO would block an ordinary open for good).
int openName(const char* name) { return shm_open(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0); }

// A header its writer has not finished (KaTelemetryLayout.h: the object is
// made, sized and zeroed, then the header filled in, state RUNNING last):
// every field either still zero or already what this version writes, and
// the object's size the one the slot count gives once that is there.
int unfinished(const KaTelemetryHeader& h, off_t size) {
  static const char kNoMagic[sizeof(h.magic)] = {};
  const int magic = memcmp(h.magic, kNoMagic, sizeof(h.magic)) == 0 ||
                    memcmp(h.magic, KA_TELEMETRY_MAGIC, sizeof(h.magic)) == 0;
  const int version = h.version == 0 || h.version == KA_TELEMETRY_VERSION;
  const int headerSize = h.headerSize == 0 || h.headerSize == sizeof(KaTelemetryHeader);
  const int slotSize = h.slotSize == 0 || h.slotSize == sizeof(KaTelemetrySample);
  const int slots =
      h.slotCount == 0 ||
      (h.slotCount >= 2 && h.slotCount <= (1u << 20) && (h.slotCount & (h.slotCount - 1)) == 0 &&
       static_cast<uint64_t>(size) ==
           sizeof(KaTelemetryHeader) + static_cast<uint64_t>(h.slotCount) * sizeof(KaTelemetrySample));
  return magic && version && headerSize && slotSize && slots;
}

}  // namespace

KaTelemetryReader::KaTelemetryReader()
    : fd_(-1),
      lost_(0),
      bytes_(0),
      mask_(0),
      rate_(0),
      pid_(0),
      runId_(0),
      torn_(0),
      owner_(kNobody),
      notReady_(0),
      dev_(0),
      ino_(0) {
  name_[0] = 0;
  refusal_[0] = 0;
}

KaTelemetryReader::~KaTelemetryReader() { close(); }

int KaTelemetryReader::refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(refusal_, sizeof(refusal_), format, args);
  va_end(args);
  return 0;
}

int KaTelemetryReader::open(const char* name, uid_t trustUid) {
  close();
  refusal_[0] = 0;
  notReady_ = 0;
  if (!name || name[0] != '/' || strlen(name) >= sizeof(name_)) return refuse("not a shared-memory name");
  int fd = openName(name);
  if (fd < 0) {
    if (errno == ENOENT) return refuse("no ring under %s", name);
    return refuse("%s cannot be opened: %s", name, strerror(errno));
  }
  // Who made the object and what it is, from the system: never from the
  // bytes in it.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return refuse("%s cannot be examined: %s", name, strerror(errno));
  }
  const uid_t owner = st.st_uid;
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse("%s is not a shared-memory object (a FIFO, a device or a directory lies there)", name);
  }
  if (owner != geteuid() && owner != getuid() && owner != 0 && owner != trustUid) {
    ::close(fd);
    return refuse("%s belongs to uid %u, which is not trusted (--trust-uid %u accepts it)", name,
                  static_cast<unsigned>(owner), static_cast<unsigned>(owner));
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    ::close(fd);
    return refuse("%s may be written by users other than its owner (mode %03o)", name,
                  static_cast<unsigned>(st.st_mode & 0777));
  }
  // Made but not sized yet: its writer is setting it up.
  if (st.st_size == 0) {
    ::close(fd);
    notReady_ = 1;
    return refuse("%s is still being set up", name);
  }
  // The state first: one seen RUNNING (or ENDED) was stored after the whole
  // header, so the header copied after it is whole; one seen STARTING leaves
  // the header's copy a mix of fields written and not yet written.
  uint32_t stateBefore = KA_TELEMETRY_STARTING;
  KaTelemetryHeader h;
  int whole = st.st_size >= static_cast<off_t>(sizeof(h)) &&
              pread(fd, &stateBefore, sizeof(stateBefore), offsetof(KaTelemetryHeader, state)) ==
                  static_cast<ssize_t>(sizeof(stateBefore));
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  whole = whole && pread(fd, &h, sizeof(h), 0) == static_cast<ssize_t>(sizeof(h));
  if (!whole) {
    ::close(fd);
    return refuse("%s is too short for a telemetry ring", name);
  }
  if ((stateBefore == KA_TELEMETRY_STARTING || h.state == KA_TELEMETRY_STARTING) &&
      unfinished(h, st.st_size)) {
    ::close(fd);
    notReady_ = 1;
    return refuse("%s is still being set up", name);
  }
  const int known = memcmp(h.magic, KA_TELEMETRY_MAGIC, sizeof(h.magic)) == 0 &&
                    h.version == KA_TELEMETRY_VERSION && h.headerSize == sizeof(KaTelemetryHeader) &&
                    h.slotSize == sizeof(KaTelemetrySample);
  const int slotsOk = h.slotCount >= 2 && h.slotCount <= (1u << 20) && (h.slotCount & (h.slotCount - 1)) == 0;
  const size_t bytes =
      sizeof(KaTelemetryHeader) + static_cast<size_t>(h.slotCount) * sizeof(KaTelemetrySample);
  const char* wrong = nullptr;
  if (!known)
    wrong = "is not a telemetry ring of this version";
  else if (!slotsOk || h.servoRate == 0 || h.servoRate > 1000000)
    wrong = "has a malformed header";
  else if (static_cast<size_t>(st.st_size) != bytes)
    wrong = "is not the size its header describes";
  if (wrong) {
    ::close(fd);
    return refuse("%s %s", name, wrong);
  }
  fd_ = fd;
  lost_ = 0;
  bytes_ = bytes;
  mask_ = h.slotCount - 1;
  rate_ = h.servoRate;
  pid_ = h.writerPid;
  runId_ = h.runId;
  owner_ = owner;
  torn_ = 0;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  snprintf(name_, sizeof(name_), "%s", name);
  return 1;
}

void KaTelemetryReader::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  lost_ = 0;
}

int KaTelemetryReader::copy(void* to, size_t bytes, uint64_t offset) const {
  if (!isOpen()) return 0;
  const ssize_t got = pread(fd_, to, bytes, static_cast<off_t>(offset));
  if (got == static_cast<ssize_t>(bytes)) return 1;
  // Shorter than the ring it was: its owner truncated it. Nothing more is
  // believed from it.
  lost_ = 1;
  snprintf(refusal_, sizeof(refusal_), "%.200s shrank under the reader and was dropped", name_);
  return 0;
}

uint64_t KaTelemetryReader::head() const {
  // A copy of eight bytes is not one store: two equal copies in a row are
  // a value the writer stored.
  uint64_t a = 0, b = 0;
  if (!copy(&a, sizeof(a), offsetof(KaTelemetryHeader, head))) return 0;
  for (int attempt = 0; attempt < 8; attempt++) {
    if (!copy(&b, sizeof(b), offsetof(KaTelemetryHeader, head))) return 0;
    if (a == b) return a;
    a = b;
  }
  return a;
}

uint32_t KaTelemetryReader::state() const {
  uint32_t s = KA_TELEMETRY_STARTING;
  if (!copy(&s, sizeof(s), offsetof(KaTelemetryHeader, state))) return KA_TELEMETRY_STARTING;
  return s;
}

int KaTelemetryReader::readRange(uint64_t first, int count, KaTelemetrySample* out) {
  if (!isOpen() || count <= 0 || !out) return 0;
  if (static_cast<uint64_t>(count) > mask_ + 1u) count = static_cast<int>(mask_ + 1);
  int whole = 0;
  KaTelemetrySample again[kBatch];  // the same slots, copied once more after them
  for (int done = 0; done < count;) {
    // One run of slots that does not wrap round the ring's end.
    const uint64_t n0 = first + done;
    const uint32_t slot = static_cast<uint32_t>(n0 & mask_);
    int run = count - done;
    if (run > kBatch) run = kBatch;
    if (static_cast<uint64_t>(slot) + run > mask_ + 1u) run = static_cast<int>(mask_ + 1 - slot);
    const uint64_t offset =
        sizeof(KaTelemetryHeader) + static_cast<uint64_t>(slot) * sizeof(KaTelemetrySample);
    if (!copy(&out[done], run * sizeof(KaTelemetrySample), offset)) {
      for (int i = done; i < count; i++) out[i].seq = 0;
      return whole;
    }
    // The samples were copied after their seq (lower addresses first); a
    // seq unchanged since is a sample the writer did not touch meanwhile.
    if (!copy(again, run * sizeof(KaTelemetrySample), offset)) {
      for (int i = done; i < count; i++) out[i].seq = 0;
      return whole;
    }
    for (int i = 0; i < run; i++) {
      KaTelemetrySample& s = out[done + i];
      const uint64_t n = n0 + i;
      const uint64_t expected = 2 * n + 2;
      if (s.seq != expected) {
        s.seq = 0;  // not published yet, or overwritten
        continue;
      }
      if (again[i].seq != expected || s.tick != n) {
        s.seq = 0;
        torn_++;
        continue;
      }
      whole++;
    }
    done += run;
  }
  return whole;
}

int KaTelemetryReader::read(uint64_t n, KaTelemetrySample& out) { return readRange(n, 1, &out) == 1; }

int KaTelemetryReader::latest(KaTelemetrySample& out) {
  // The newest tick is overwritten only after slotCount more ticks, so a
  // few tries find one whole unless this thread is badly starved.
  for (int attempt = 0; attempt < 4; attempt++) {
    const uint64_t h = head();
    if (h == 0) return 0;
    if (read(h - 1, out)) return 1;
  }
  return 0;
}

int KaTelemetryReader::names(char out[KA_TELEMETRY_USER_SIGNALS][KA_TELEMETRY_NAME_BYTES], uint32_t* seq) {
  const size_t from = offsetof(KaTelemetryHeader, namesSeq);
  const size_t to = offsetof(KaTelemetryHeader, stopReason);
  char part[to - from];
  for (int attempt = 0; attempt < 8; attempt++) {
    uint32_t s1 = 0, s2 = 0;
    if (!copy(&s1, sizeof(s1), from)) return -1;
    if (s1 % 2) continue;
    if (!copy(part, sizeof(part), from)) return -1;
    if (!copy(&s2, sizeof(s2), from)) return -1;
    uint32_t inCopy;
    memcpy(&inCopy, part, sizeof(inCopy));
    if (s2 != s1 || inCopy != s1) continue;
    uint32_t count;
    memcpy(&count, part + offsetof(KaTelemetryHeader, namesCount) - from, sizeof(count));
    if (count > static_cast<uint32_t>(KA_TELEMETRY_USER_SIGNALS)) return -1;  // not a writer of this layout
    memcpy(out, part + offsetof(KaTelemetryHeader, userNames) - from,
           KA_TELEMETRY_USER_SIGNALS * KA_TELEMETRY_NAME_BYTES);
    // A name without its terminating zero is no name (never a cut one).
    for (int i = 0; i < KA_TELEMETRY_USER_SIGNALS; i++)
      if (!memchr(out[i], 0, KA_TELEMETRY_NAME_BYTES)) memset(out[i], 0, KA_TELEMETRY_NAME_BYTES);
    if (seq) *seq = s1;
    return static_cast<int>(count);
  }
  return -1;
}

int KaTelemetryReader::stopReason(char* reason, int bytes) {
  if (!reason || bytes <= 0) return 0;
  reason[0] = 0;
  char text[KA_TELEMETRY_REASON_BYTES];
  if (!copy(text, sizeof(text), offsetof(KaTelemetryHeader, stopReason))) return 0;
  text[sizeof(text) - 1] = 0;
  snprintf(reason, static_cast<size_t>(bytes), "%s", text);
  return 1;
}

int KaTelemetryReader::replaced() const {
  if (!isOpen()) return 1;
  int fd = openName(name_);
  if (fd < 0) return 1;
  struct stat st;
  int same = fstat(fd, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
  ::close(fd);
  return !same;
}
