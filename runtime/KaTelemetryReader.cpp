#include "runtime/KaTelemetryReader.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

KaTelemetryReader::KaTelemetryReader()
    : header_(nullptr),
      slots_(nullptr),
      bytes_(0),
      mask_(0),
      rate_(0),
      pid_(0),
      runId_(0),
      torn_(0),
      dev_(0),
      ino_(0) {
  name_[0] = 0;
}

KaTelemetryReader::~KaTelemetryReader() { close(); }

int KaTelemetryReader::open(const char* name) {
  close();
  if (!name || name[0] != '/' || strlen(name) >= sizeof(name_)) return 0;
  int fd = shm_open(name, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(KaTelemetryHeader))) {
    ::close(fd);
    return 0;
  }
  const size_t bytes = static_cast<size_t>(st.st_size);
  void* base = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (base == MAP_FAILED) return 0;

  // Everything the offsets depend on is checked before a slot is touched:
  // reading past the object's end would fault.
  const KaTelemetryHeader* h = static_cast<const KaTelemetryHeader*>(base);
  int usable =
      __atomic_load_n(&h->state, __ATOMIC_ACQUIRE) != KA_TELEMETRY_STARTING &&
      memcmp(h->magic, KA_TELEMETRY_MAGIC, sizeof(h->magic)) == 0 && h->version == KA_TELEMETRY_VERSION &&
      h->headerSize == sizeof(KaTelemetryHeader) && h->slotSize == sizeof(KaTelemetrySample) &&
      h->slotCount >= 2 && h->slotCount <= (1u << 20) && (h->slotCount & (h->slotCount - 1)) == 0 &&
      bytes >= sizeof(KaTelemetryHeader) + static_cast<size_t>(h->slotCount) * sizeof(KaTelemetrySample);
  if (!usable) {
    munmap(base, bytes);
    return 0;
  }
  header_ = h;
  slots_ =
      reinterpret_cast<const KaTelemetrySample*>(static_cast<const char*>(base) + sizeof(KaTelemetryHeader));
  bytes_ = bytes;
  mask_ = h->slotCount - 1;
  rate_ = h->servoRate;
  pid_ = h->writerPid;
  runId_ = h->runId;
  torn_ = 0;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  snprintf(name_, sizeof(name_), "%s", name);
  return 1;
}

void KaTelemetryReader::close() {
  if (!header_) return;
  munmap(const_cast<KaTelemetryHeader*>(header_), bytes_);
  header_ = nullptr;
  slots_ = nullptr;
}

uint64_t KaTelemetryReader::head() const {
  return header_ ? __atomic_load_n(&header_->head, __ATOMIC_ACQUIRE) : 0;
}

uint32_t KaTelemetryReader::state() const {
  return header_ ? __atomic_load_n(&header_->state, __ATOMIC_ACQUIRE) : KA_TELEMETRY_STARTING;
}

int KaTelemetryReader::read(uint64_t n, KaTelemetrySample& out) {
  if (!header_) return 0;
  const KaTelemetrySample* s = &slots_[n & mask_];
  const uint64_t whole = 2 * n + 2;
  const uint64_t s1 = __atomic_load_n(&s->seq, __ATOMIC_ACQUIRE);
  if (s1 != whole) return 0;
  memcpy(&out, s, sizeof(out));
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  const uint64_t s2 = __atomic_load_n(&s->seq, __ATOMIC_RELAXED);
  if (s2 != s1 || out.tick != n) {
    torn_++;
    return 0;
  }
  out.seq = s1;
  return 1;
}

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

int KaTelemetryReader::replaced() const {
  if (!header_) return 1;
  int fd = shm_open(name_, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return 1;
  struct stat st;
  int same = fstat(fd, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
  ::close(fd);
  return !same;
}
