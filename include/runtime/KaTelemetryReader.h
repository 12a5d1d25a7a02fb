#ifndef KA_TELEMETRY_READER_H
#define KA_TELEMETRY_READER_H

#include <stdint.h>
#include <sys/types.h>

#include "runtime/KaTelemetryLayout.h"

// Reads a telemetry ring (runtime/KaTelemetryLayout.h) that a servo runtime
// publishes, from any process and any number of times over.
//
// The ring is mapped read-only: nothing a reader does reaches the writer,
// and a reader that stops, falls behind or dies costs the writer nothing. A
// sample is handed out only when it was copied whole; a copy that the
// writer overwrote while it was made (a torn read) is refused and counted.
//
// open() accepts only a ring of this layout version whose header and size
// agree; a ring whose writer has not finished setting it up is refused too,
// so a caller simply tries again later. One thread uses a reader.
class KaTelemetryReader {
public:
  KaTelemetryReader();
  ~KaTelemetryReader();  // close()

  // 1 when the ring under `name` is mapped, 0 (nothing mapped) when there is
  // none or it is not a usable ring of this version.
  int open(const char* name);
  void close();
  int isOpen() const { return header_ != nullptr; }

  // Of the ring mapped (0 when none).
  uint32_t servoRate() const { return header_ ? rate_ : 0; }
  uint32_t slotCount() const { return header_ ? mask_ + 1 : 0; }
  uint64_t runId() const { return header_ ? runId_ : 0; }
  uint32_t writerPid() const { return header_ ? pid_ : 0; }

  // Ticks published so far: the newest is head() - 1.
  uint64_t head() const;
  // KA_TELEMETRY_RUNNING or KA_TELEMETRY_ENDED (STARTING when none mapped).
  uint32_t state() const;

  // The sample of tick n: 1 when it was copied whole, 0 when it is not
  // there (not yet published, or already overwritten) or the copy was torn.
  int read(uint64_t n, KaTelemetrySample& out);
  // The newest whole sample: 1, or 0 when there is none.
  int latest(KaTelemetrySample& out);

  // Torn reads refused since open().
  uint64_t torn() const { return torn_; }

  // 1 when the name no longer leads to the ring mapped (a new run has put
  // its own there, or the writer has ended and removed it).
  int replaced() const;

private:
  KaTelemetryReader(const KaTelemetryReader&) = delete;
  KaTelemetryReader& operator=(const KaTelemetryReader&) = delete;

  const KaTelemetryHeader* header_;
  const KaTelemetrySample* slots_;
  size_t bytes_;
  uint32_t mask_;
  uint32_t rate_;
  uint32_t pid_;
  uint64_t runId_;
  uint64_t torn_;
  char name_[256];
  dev_t dev_;
  ino_t ino_;
};

#endif
