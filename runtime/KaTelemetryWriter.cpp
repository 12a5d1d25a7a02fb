#include "runtime/KaTelemetryWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// How long a fault's end waits for an end under way on another thread (the
// watchdog's after a stall takes microseconds) before it finishes it itself.
const int kFaultWaitMs = 200;

int threadId() { return static_cast<int>(syscall(SYS_gettid)); }  // async-signal-safe

// A POSIX shared-memory name: a slash, then 1..200 characters, none a slash.
int validName(const char* name) {
  if (!name || name[0] != '/') return 0;
  size_t n = strlen(name);
  if (n < 2 || n > 201) return 0;
  return strchr(name + 1, '/') == nullptr;
}

}  // namespace

KaTelemetryWriter::KaTelemetryWriter()
    : header_(nullptr),
      slots_(nullptr),
      bytes_(0),
      mask_(0),
      next_(0),
      period_(0.0f),
      userCount_(0),
      namesSeq_(0),
      held_(0),
      final_(kRunning),
      finalTid_(0),
      dev_(0),
      ino_(0) {
  memset(tau_, 0, sizeof(tau_));
  memset(force_, 0, sizeof(force_));
  memset(accel_, 0, sizeof(accel_));
  memset(user_, 0, sizeof(user_));
  name_[0] = 0;
  failure_[0] = 0;
}

KaTelemetryWriter::~KaTelemetryWriter() { close(); }

uint32_t KaTelemetryWriter::slotsFor(int servoRate) {
  if (servoRate <= 0) return 0;
  const uint64_t wanted = static_cast<uint64_t>(KA_TELEMETRY_SECONDS) * static_cast<uint64_t>(servoRate);
  uint32_t slots = 2;
  while (slots < wanted && slots < (1u << 20)) slots <<= 1;
  return slots;
}

int KaTelemetryWriter::fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(failure_, sizeof(failure_), format, args);
  va_end(args);
  return 0;
}

int KaTelemetryWriter::open(const char* name, int servoRate, uint32_t slotCount) {
  close();
  failure_[0] = 0;
  if (!validName(name))
    return fail(
        "its name \"%.210s\" is not a shared-memory name (\"/\" and 1 to 200 characters, "
        "no other \"/\")",
        name ? name : "(null)");
  if (slotCount == 0) slotCount = slotsFor(servoRate);
  if (servoRate <= 0 || slotCount < 2 || slotCount > (1u << 20) || (slotCount & (slotCount - 1)) != 0)
    return fail("it cannot take a rate of %d ticks per second in %u slots", servoRate, slotCount);
  const size_t bytes = sizeof(KaTelemetryHeader) + static_cast<size_t>(slotCount) * sizeof(KaTelemetrySample);

  // A fresh object every run: readers still mapping an earlier run's ring
  // keep it whole, and notice the name now leads elsewhere.
  int fd = -1;
  int unlinkError = 0;
  for (int attempt = 0; attempt < 2 && fd < 0; attempt++) {
    unlinkError = shm_unlink(name) == 0 ? 0 : errno;
    fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) {
    const int e = errno;
    // In the sticky shared-memory directory only its owner (or root) may
    // remove an object: another user who made the name first keeps it.
    struct stat other;
    char path[300];
    snprintf(path, sizeof(path), "/dev/shm%s", name);
    if (e == EEXIST && (unlinkError == EPERM || unlinkError == EACCES) && lstat(path, &other) == 0)
      return fail(
          "its name %s is held by an object of another user (uid %u) that this program may not remove; "
          "armview and armrecord cannot see this run. Have that user or root remove %s, or name another ring "
          "with KA_TELEMETRY_NAME",
          name, static_cast<unsigned>(other.st_uid), path);
    return fail("%s cannot be made: %s", name, strerror(e));
  }
  fchmod(fd, 0644);  // readable by every reader whatever the umask
  // Reserve the pages now: a ring on a full /dev/shm must fail here, not
  // fault on the servo thread's first store.
  int err = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  struct stat st;
  if (err != 0 || fstat(fd, &st) != 0) {
    fail("%s cannot have its %zu bytes: %s", name, bytes, strerror(err ? err : errno));
    ::close(fd);
    shm_unlink(name);
    return 0;
  }
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (base == MAP_FAILED) {
    fail("%s cannot be mapped: %s", name, strerror(errno));
    shm_unlink(name);
    return 0;
  }
  memset(base, 0, bytes);  // touches every page before the loop runs

  header_ = static_cast<KaTelemetryHeader*>(base);
  slots_ = reinterpret_cast<KaTelemetrySample*>(static_cast<char*>(base) + sizeof(KaTelemetryHeader));
  bytes_ = bytes;
  mask_ = slotCount - 1;
  next_ = 0;
  period_ = 1.0f / static_cast<float>(servoRate);
  held_ = 0;
  __atomic_store_n(&final_, kRunning, __ATOMIC_RELEASE);
  __atomic_store_n(&finalTid_, 0, __ATOMIC_RELAXED);
  memset(tau_, 0, sizeof(tau_));
  memset(user_, 0, sizeof(user_));
  userCount_ = 0;
  namesSeq_ = 0;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  snprintf(name_, sizeof(name_), "%s", name);

  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  memcpy(header_->magic, KA_TELEMETRY_MAGIC, sizeof(header_->magic));
  header_->version = KA_TELEMETRY_VERSION;
  header_->headerSize = sizeof(KaTelemetryHeader);
  header_->slotSize = sizeof(KaTelemetrySample);
  header_->slotCount = slotCount;
  header_->servoRate = static_cast<uint32_t>(servoRate);
  header_->writerPid = static_cast<uint32_t>(getpid());
  header_->runId = (static_cast<uint64_t>(getpid()) << 40) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
                   static_cast<uint64_t>(now.tv_nsec);
  __atomic_store_n(&header_->head, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&header_->state, KA_TELEMETRY_RUNNING, __ATOMIC_RELEASE);
  return 1;
}

void KaTelemetryWriter::setTorque(const float tau[6]) { memcpy(tau_, tau, sizeof(tau_)); }

void KaTelemetryWriter::setForce(const float f[6]) {
  memcpy(force_, f, sizeof(force_));
  held_ |= KA_TELEMETRY_FORCE;
}

void KaTelemetryWriter::setAccel(const float a[6]) {
  memcpy(accel_, a, sizeof(accel_));
  held_ |= KA_TELEMETRY_ACCEL;
}

int KaTelemetryWriter::setUser(const float* values, int count) {
  if (!header_ || !values || count <= 0) return 0;
  if (count > KA_TELEMETRY_USER_SIGNALS) count = KA_TELEMETRY_USER_SIGNALS;
  for (int i = 0; i < count; i++) user_[i] = values[i];
  for (int i = count; i < KA_TELEMETRY_USER_SIGNALS; i++) user_[i] = 0.0f;
  userCount_ = static_cast<uint32_t>(count);
  return count;
}

int KaTelemetryWriter::nameUser(const char* names) {
  if (!header_ || !names) return 0;
  char parsed[KA_TELEMETRY_USER_SIGNALS][KA_TELEMETRY_NAME_BYTES];
  memset(parsed, 0, sizeof(parsed));
  int count = 0;
  const char* p = names;
  while (*p) {
    if (count == KA_TELEMETRY_USER_SIGNALS) return 0;
    int len = 0;
    while (p[len] && p[len] != ',') {
      const char c = p[len];
      const int alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
      const int digit = c >= '0' && c <= '9';
      if (!alpha && !(digit && len > 0)) return 0;
      if (len == KA_TELEMETRY_NAME_BYTES - 1) return 0;
      parsed[count][len] = c;
      len++;
    }
    if (len == 0) return 0;
    count++;
    p += len;
    if (*p == ',') {
      p++;
      if (!*p) return 0;  // a trailing comma names nothing
    }
  }
  __atomic_store_n(&header_->namesSeq, namesSeq_ + 1, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  memcpy(header_->userNames, parsed, sizeof(parsed));
  header_->namesCount = static_cast<uint32_t>(count);
  namesSeq_ += 2;
  __atomic_store_n(&header_->namesSeq, namesSeq_, __ATOMIC_RELEASE);
  return 1;
}

void KaTelemetryWriter::setStopReason(const char* reason) {
  if (!header_ || !reason) return;
  writeReason(reason);
}

void KaTelemetryWriter::writeReason(const char* reason) {
  int n = 0;
  for (; n < KA_TELEMETRY_REASON_BYTES - 1 && reason[n]; n++) header_->stopReason[n] = reason[n];
  header_->stopReason[n] = 0;
}

void KaTelemetryWriter::write(uint64_t n, const float q[6], const float dq[6], const float tau[6],
                              uint32_t status, uint32_t missed, uint32_t recorded, uint32_t recordCount) {
  KaTelemetrySample* s = &slots_[n & mask_];
  __atomic_store_n(&s->seq, 2 * n + 1, __ATOMIC_RELAXED);
  // Readers that see the new fields must also see the odd count before them.
  __atomic_thread_fence(__ATOMIC_RELEASE);
  s->tick = n;
  s->time = static_cast<float>(static_cast<double>(n) * static_cast<double>(period_));
  s->status = (status & ~(KA_TELEMETRY_FORCE | KA_TELEMETRY_ACCEL)) | held_;
  s->missed = missed;
  s->recorded = recorded;
  s->recordCount = recordCount;
  for (int i = 0; i < 6; i++) {
    s->q[i] = q[i];
    s->dq[i] = dq[i];
    s->tau[i] = tau[i];
    s->force[i] = force_[i];
    s->accel[i] = accel_[i];
  }
  for (int i = 0; i < KA_TELEMETRY_USER_SIGNALS; i++) s->user[i] = user_[i];
  s->userCount = userCount_;
  s->namesSeq = namesSeq_;
  __atomic_store_n(&s->seq, 2 * n + 2, __ATOMIC_RELEASE);
  __atomic_store_n(&header_->head, n + 1, __ATOMIC_RELEASE);
}

long long KaTelemetryWriter::publish(const float q[6], const float dq[6], uint32_t status, uint32_t missed,
                                     uint32_t recorded, uint32_t recordCount) {
  if (!header_ || __atomic_load_n(&final_, __ATOMIC_RELAXED) != kRunning) return -1;
  const uint64_t n = next_;
  write(n, q, dq, tau_, status, missed, recorded, recordCount);
  // A fault handler on this thread that sees next_ past n sees tick n whole.
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  next_ = n + 1;
  return static_cast<long long>(n);
}

void KaTelemetryWriter::end(const float q[6], const float dq[6], uint32_t status, uint32_t missed,
                            const char* reason) {
  if (!header_) return;
  int running = kRunning;
  if (!__atomic_compare_exchange_n(&final_, &running, kFinalByEnd, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return;
  __atomic_store_n(&finalTid_, threadId(), __ATOMIC_RELAXED);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  memset(tau_, 0, sizeof(tau_));
  const uint64_t n = next_;
  write(n, q, dq, tau_, (status & ~KA_TELEMETRY_POWER) | KA_TELEMETRY_STOPPED, missed, 0, 0);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  next_ = n + 1;
  setStopReason(reason);
  __atomic_store_n(&header_->state, KA_TELEMETRY_ENDED, __ATOMIC_RELEASE);
  __atomic_store_n(&final_, kFinalWritten, __ATOMIC_RELEASE);
}

void KaTelemetryWriter::faultHook(void* writer, int signo) {
  if (writer) static_cast<KaTelemetryWriter*>(writer)->endOnFault(signo);
}

void KaTelemetryWriter::endOnFault(int signo) {
  if (!header_) return;
  const int me = threadId();
  int seen = kRunning;
  if (!__atomic_compare_exchange_n(&final_, &seen, kFinalByFault, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
    if (seen == kFinalWritten) return;
    if (__atomic_load_n(&finalTid_, __ATOMIC_RELAXED) == me) {
      // This thread's own end, interrupted: a fault's end is finished here,
      // but one that faulted itself is not tried again.
      if (seen == kFinalByFault) return;
    } else {
      for (int waited = 0; waited < kFaultWaitMs; waited++) {
        if (__atomic_load_n(&final_, __ATOMIC_ACQUIRE) == kFinalWritten) return;
        struct timespec t = {0, 1000000};
        nanosleep(&t, nullptr);
      }
      if (__atomic_load_n(&final_, __ATOMIC_ACQUIRE) == kFinalWritten) return;
      // The other thread never finished (stuck, or dead of this signal).
    }
    __atomic_store_n(&final_, kFinalByFault, __ATOMIC_RELEASE);
  }
  __atomic_store_n(&finalTid_, me, __ATOMIC_RELAXED);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);

  // The tick to end on. A publish this signal interrupted left its slot odd
  // (2n + 1): readers never take it, and rewriting the slot whole, under the
  // same protocol, makes it the final sample. One that had made its tick
  // whole but not yet moved next_ on is passed over.
  uint64_t n = next_;
  if (__atomic_load_n(&slots_[n & mask_].seq, __ATOMIC_ACQUIRE) == 2 * n + 2) n++;
  float q[6] = {0, 0, 0, 0, 0, 0};
  float dq[6] = {0, 0, 0, 0, 0, 0};
  if (n > 0) {
    const KaTelemetrySample* last = &slots_[(n - 1) & mask_];
    if (__atomic_load_n(&last->seq, __ATOMIC_ACQUIRE) == 2 * (n - 1) + 2)
      for (int i = 0; i < 6; i++) {
        q[i] = last->q[i];
        dq[i] = last->dq[i];
      }
  }
  for (int i = 0; i < 6; i++) tau_[i] = 0.0f;
  write(n, q, dq, tau_, KA_TELEMETRY_STOPPED, 0, 0, 0);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  next_ = n + 1;

  // "signal N", the digits by hand.
  char reason[48];
  int at = 0;
  const char* words = signo > 0 ? "signal " : "fault reported by the sanitizer";
  while (*words) reason[at++] = *words++;
  if (signo > 0) {
    char digits[12];
    int count = 0;
    for (unsigned v = static_cast<unsigned>(signo); v > 0; v /= 10)
      digits[count++] = static_cast<char>('0' + v % 10);
    while (count > 0) reason[at++] = digits[--count];
  }
  reason[at] = 0;
  writeReason(reason);
  __atomic_store_n(&header_->state, KA_TELEMETRY_ENDED, __ATOMIC_RELEASE);
  __atomic_store_n(&final_, kFinalWritten, __ATOMIC_RELEASE);
}

void KaTelemetryWriter::close() {
  if (!header_) return;
  __atomic_store_n(&header_->state, KA_TELEMETRY_ENDED, __ATOMIC_RELEASE);
  munmap(header_, bytes_);
  header_ = nullptr;
  slots_ = nullptr;
  // The name goes only if it still leads to this run's ring: a program
  // started since may have put its own there.
  // Without blocking: whatever else lies under the name (a FIFO) must not
  // hold up the end of a run.
  int fd = shm_open(name_, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd >= 0) {
    struct stat st;
    int ours = fstat(fd, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
    ::close(fd);
    if (ours) shm_unlink(name_);
  }
}
