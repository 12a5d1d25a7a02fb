#ifndef KA_TELEMETRY_READER_H
#define KA_TELEMETRY_READER_H

#include <stdint.h>
#include <sys/types.h>

#include "runtime/KaTelemetryLayout.h"

// Reads a telemetry ring (runtime/KaTelemetryLayout.h) that a servo runtime
// publishes, from any process and any number of times over.
//
// The ring is read through its descriptor with pread(), never mapped:
// nothing a reader does reaches the writer, a reader that stops, falls
// behind or dies costs the writer nothing, and an object that shrinks under
// the reader (its owner truncates it) gives short reads instead of a fatal
// SIGBUS. A short read drops the ring: the reader reports it lost() and
// hands out nothing more from it. A sample is handed out only when it was
// copied whole; a copy that the writer overwrote while it was made (a torn
// read) is refused and counted.
//
// Whom a reader believes: the owner of the object, as the system reports it
// (fstat of the object opened, never a byte the writer wrote), must be this
// process's own user, root (a control program on real boards runs with
// root's privileges), or the one user given to open() as trusted; and no
// other user may write into it (no write permission for group or others).
// Anything else under the name is refused without being read: a FIFO or a
// device (opened without blocking, so it cannot hang the reader), a
// directory, a symbolic link, an object of another size than its header
// describes, another layout version.
//
// A ring its writer is still making (the object made but not yet sized, or
// sized with its header not yet whole and its state not yet RUNNING) is no
// refusal of the object: open() returns 0 with notReady() 1, and the caller
// looks again a little later as it would for a ring not there at all. Only
// an object that passed every check of whom to believe (owner, writers,
// type) is called not ready; an unfinished header whose fields are neither
// zero nor this version's is still refused.
//
// Reading costs the writer nothing only if the reader does not look at the
// ring in a tight loop: a reader sleeps between looks at head() and then
// reads the ticks published since in one batch (readRange).
//
// One thread uses a reader.
class KaTelemetryReader {
public:
  KaTelemetryReader();
  ~KaTelemetryReader();  // close()

  static const uid_t kNobody = static_cast<uid_t>(-1);  // no other user is trusted

  // 1 when the ring under `name` is open, 0 (nothing open; refusal() says
  // why) when there is none or it is not a usable, trusted ring of this
  // version. trustUid: one more owner to believe besides this process's own
  // user and root.
  int open(const char* name, uid_t trustUid = kNobody);
  void close();
  int isOpen() const { return fd_ >= 0 && !lost_; }

  // Why the last open() refused, or why the ring was dropped ("" when
  // neither): for the operator, in words.
  const char* refusal() const { return refusal_; }
  // 1 when the ring open was dropped because the object shrank under the
  // reader.
  int lost() const { return lost_; }
  // 1 when the last open() found the ring still being set up by its writer
  // (refusal() says so): not yet readable, to be opened again shortly.
  int notReady() const { return notReady_; }

  // Of the ring open (0 when none).
  uint32_t servoRate() const { return isOpen() ? rate_ : 0; }
  uint32_t slotCount() const { return isOpen() ? mask_ + 1 : 0; }
  uint64_t runId() const { return isOpen() ? runId_ : 0; }
  uint32_t writerPid() const { return isOpen() ? pid_ : 0; }
  uid_t ownerUid() const { return isOpen() ? owner_ : kNobody; }

  // Ticks published so far: the newest is head() - 1.
  uint64_t head() const;
  // KA_TELEMETRY_RUNNING or KA_TELEMETRY_ENDED (STARTING when none open).
  uint32_t state() const;

  // The sample of tick n: 1 when it was copied whole, 0 when it is not
  // there (not yet published, or already overwritten) or the copy was torn.
  int read(uint64_t n, KaTelemetrySample& out);
  // Ticks first .. first + count - 1 in one batch into out[0 .. count - 1]
  // (count at most slotCount()): the number copied whole. A tick not copied
  // whole (not yet published, overwritten, torn) has out[i].seq set to 0.
  int readRange(uint64_t first, int count, KaTelemetrySample* out);
  // The newest whole sample: 1, or 0 when there is none.
  int latest(KaTelemetrySample& out);

  // The names of the program's own signals now in force: their count (0..8)
  // with names[i] zero-terminated, and *seq the header's namesSeq they are
  // whole under (compare with a sample's namesSeq); a name the writer left
  // without its terminating zero is given empty. -1 when none could be
  // copied whole (no ring, the names changing throughout, or a count above
  // eight: not a writer of this layout).
  int names(char names[KA_TELEMETRY_USER_SIGNALS][KA_TELEMETRY_NAME_BYTES], uint32_t* seq);
  // The reason the run ended, zero-terminated into reason (at most bytes):
  // "" while it runs. 1, or 0 without a ring.
  int stopReason(char* reason, int bytes);

  // Torn reads refused since open().
  uint64_t torn() const { return torn_; }

  // 1 when the name no longer leads to the ring open (a new run has put its
  // own there, or the writer has ended and removed it), or none is open.
  int replaced() const;

private:
  KaTelemetryReader(const KaTelemetryReader&) = delete;
  KaTelemetryReader& operator=(const KaTelemetryReader&) = delete;

  // Copies bytes at offset: 1, or 0 when the object has shrunk (the ring is
  // then dropped).
  int copy(void* to, size_t bytes, uint64_t offset) const;
  int refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int fd_;
  mutable int lost_;
  size_t bytes_;
  uint32_t mask_;
  uint32_t rate_;
  uint32_t pid_;
  uint64_t runId_;
  uint64_t torn_;
  uid_t owner_;
  int notReady_;
  char name_[256];
  mutable char refusal_[256];
  dev_t dev_;
  ino_t ino_;
};

#endif
