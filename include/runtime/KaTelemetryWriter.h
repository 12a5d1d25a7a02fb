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
// that with its arm access). The end of the run is said once whoever says
// it: end() and endOnFault() settle between them who writes the final
// sample, even from two threads. Not copyable.
class KaTelemetryWriter {
public:
  KaTelemetryWriter();
  ~KaTelemetryWriter();  // close()

  // Creates the ring under `name` (a POSIX shared-memory name: "/" and up to
  // 200 characters without another "/"), replacing any object of that name;
  // readable by every user, written by this process only. slotCount 0 sizes
  // the ring by the rate (slotsFor). 1 on success, 0 when it cannot be made:
  // failure() then says why in words for the operator (nothing is printed
  // here); the servo loop goes on without telemetry. Closes any ring already
  // open.
  int open(const char* name, int servoRate, uint32_t slotCount = 0);
  int isOpen() const { return header_ != nullptr; }
  // Why the last open() failed ("" after a success).
  const char* failure() const { return failure_; }

  // The slots of a ring that holds KA_TELEMETRY_SECONDS of ticks at
  // servoRate: the smallest power of two of at least that many (at most
  // 2^20; 0 for a rate that is not positive).
  static uint32_t slotsFor(int servoRate);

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
  // The final sample has been written (by end() or endOnFault()).
  int ended() const { return __atomic_load_n(&final_, __ATOMIC_ACQUIRE) == kFinalWritten; }

  // The end of a run that a fatal signal ends, from the fault handler once
  // the arm is safe (async-signal-safe: stores only). Publishes the final
  // sample with zero torque, the STOPPED bit, the POWER bit clear and q, dq
  // of the last tick published, writes the reason "signal N" (signo 0: "fault
  // reported by the sanitizer") and marks the ring ended. A publish() that
  // the signal interrupted on this thread (its slot still odd) is not
  // resumed: its tick becomes the final sample, written whole. An end
  // already said stands; one under way on another thread (the watchdog's
  // after a stall) is waited for briefly, then finished here. Nothing after
  // it publishes; close() still releases the ring.
  void endOnFault(int signo);
  // endOnFault in the form the signal handling calls (KaRuntimeSignals::
  // setFaultHook): the context is the writer.
  static void faultHook(void* writer, int signo);

  // Marks the ring ended, unmaps it and removes its name (unless another
  // writer has put a ring of its own there since).
  void close();

  // Ticks published in this run.
  uint64_t ticks() const { return next_; }

private:
  KaTelemetryWriter(const KaTelemetryWriter&) = delete;
  KaTelemetryWriter& operator=(const KaTelemetryWriter&) = delete;
  int fail(const char* format, ...) __attribute__((format(printf, 2, 3)));  // 0, failure_ set
  // Writes tick n into its slot under the sequence protocol and publishes it.
  void write(uint64_t n, const float q[6], const float dq[6], const float tau[6], uint32_t status,
             uint32_t missed, uint32_t recorded, uint32_t recordCount);
  void writeReason(const char* reason);  // header.stopReason, truncated; stores only
  // Who writes the final sample (final_, atomic).
  static const int kRunning = 0;
  static const int kFinalByEnd = 1;    // end() is writing it
  static const int kFinalByFault = 2;  // endOnFault() is writing it
  static const int kFinalWritten = 3;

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
  int final_;          // kRunning .. kFinalWritten (atomic): publish() stops once not kRunning
  int finalTid_;       // the thread writing the final sample (atomic)
  char name_[256];
  char failure_[512];
  dev_t dev_;  // identity of the object made, to unlink only our own
  ino_t ino_;
};

#endif
