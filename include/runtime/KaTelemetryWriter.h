#ifndef KA_TELEMETRY_WRITER_H
#define KA_TELEMETRY_WRITER_H

#include <stdint.h>
#include <sys/types.h>

#include "runtime/KaTelemetryLayout.h"

// Publishes one sample per servo tick into a telemetry ring (the layout and
// the protocol are in runtime/KaTelemetryLayout.h).
//
// open() makes the shared-memory object, maps it and touches every page, so
// that publish() afterwards costs only stores into memory already there: no
// lock, no allocation, no system call, and nothing a reader does (reading,
// stopping, dying) can delay it. close() publishes nothing itself; it marks
// the ring ended and takes its name away, so the last sample stays readable
// by readers that have it mapped.
//
// Without a successful open() every call does nothing. One thread at a time
// uses the writer: the servo thread, or a thread that stops the run in its
// place once the servo thread can no longer reach it (the runtime settles
// that with its arm access). Not copyable.
class KaTelemetryWriter {
public:
  KaTelemetryWriter();
  ~KaTelemetryWriter();  // close()

  // Creates the ring under `name` (a POSIX shared-memory name: "/" and up to
  // 200 characters without another "/"), replacing any object of that name;
  // readable by every user, written by this process only. 1 on success, 0
  // (with the reason on standard error) when it cannot be made; the servo
  // loop goes on without telemetry then. Closes any ring already open.
  int open(const char* name, int servoRate, uint32_t slotCount = KA_TELEMETRY_SLOTS);
  int isOpen() const { return header_ != nullptr; }

  // Values that the next samples carry until replaced: the six joint
  // torques commanded (joint side, as given to the arm interface, before it
  // converts them for its motors), the force sensor's and the
  // accelerometer's six values. Torques are 0 until first given.
  void setTorque(const float tau[6]);
  void setForce(const float f[6]);
  void setAccel(const float a[6]);
  // The program's own signals: `count` values (at most
  // KA_TELEMETRY_USER_SIGNALS; the rest are dropped) that the next samples
  // carry until replaced. Returns the count stored, 0 without a ring.
  int setUser(const float* values, int count);
  // Names the program's signals: comma-separated, each [A-Za-z_][A-Za-z0-9_]*
  // and shorter than KA_TELEMETRY_NAME_BYTES, at most
  // KA_TELEMETRY_USER_SIGNALS of them; an empty text takes the names away.
  // 1 when taken (the names apply from the next sample), 0 when refused
  // (the names in force stay) or without a ring. Stores only.
  int nameUser(const char* names);
  // Writes the reason the run ended into the header, for the final sample
  // (call before close(); truncated to fit).
  void setStopReason(const char* reason);

  // Publishes the next tick: q and dq of the six joints, KA_TELEMETRY_*
  // status bits (FORCE and ACCEL are added by the writer), the progress of a
  // running recording, and the values held above. Returns the tick number
  // published, or -1 when no ring is open.
  long long publish(const float q[6], const float dq[6], uint32_t status, uint32_t missed = 0,
                    uint32_t recorded = 0, uint32_t recordCount = 0);

  // The end of the run, said once: publishes a final sample of q and dq
  // with zero torque, the STOPPED bit and `status` (POWER cleared), writes
  // the reason and marks the ring ended. The mapping and the name stay until
  // close(). Later publish() and end() calls do nothing.
  void end(const float q[6], const float dq[6], uint32_t status, uint32_t missed, const char* reason);
  int ended() const { return ended_; }

  // Marks the ring ended, unmaps it and removes its name (unless another
  // writer has put a ring of its own there since).
  void close();

  // Ticks published in this run.
  uint64_t ticks() const { return next_; }

private:
  KaTelemetryWriter(const KaTelemetryWriter&) = delete;
  KaTelemetryWriter& operator=(const KaTelemetryWriter&) = delete;

  KaTelemetryHeader* header_;  // the mapping; null when no ring is open
  KaTelemetrySample* slots_;
  size_t bytes_;
  uint32_t mask_;  // slotCount - 1
  uint64_t next_;  // the tick the next publish() writes
  float period_;   // seconds per tick
  float tau_[6];
  float force_[6];
  float accel_[6];
  float user_[KA_TELEMETRY_USER_SIGNALS];
  uint32_t userCount_;
  uint32_t namesSeq_;  // header.namesSeq as last written (even)
  uint32_t held_;      // KA_TELEMETRY_FORCE / ACCEL once a reading was given
  int ended_;          // end() has published the final sample
  char name_[256];
  dev_t dev_;  // identity of the object made, to unlink only our own
  ino_t ino_;
};

#endif
