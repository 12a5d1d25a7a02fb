#ifndef KA_TELEMETRY_LAYOUT_H
#define KA_TELEMETRY_LAYOUT_H

// The telemetry ring: the servo runtime's state, one sample per servo tick,
// in a POSIX shared-memory object that any number of readers read (never
// write).
// This header is the whole description of the object's bytes, for the
// runtime's own writer and reader (KaTelemetryWriter, KaTelemetryReader) and
// for any other tool (a reader in another language reads the same offsets).
//
// The object, little-endian, naturally aligned, no padding beyond what is
// written below:
//
//   offset 0                  KaTelemetryHeader (512 bytes)
//   offset header.headerSize  header.slotCount slots of header.slotSize
//                             bytes, each a KaTelemetrySample
//
// Tick n (0 for the first sample of a run) lives in slot n % slotCount.
//
// Writing (one writer, the servo thread; no lock, no system call):
//   1. slot.seq = 2n + 1           (odd: the slot is being written)
//   2. the sample's other fields
//   3. slot.seq = 2n + 2           (release: the sample of tick n is whole)
//   4. header.head = n + 1         (release: ticks 0 .. n are published)
// A fatal signal that interrupts steps 1 to 3 on the writer's own thread
// (the runtime's fault handler ends the ring) rewrites tick n whole, as its
// final sample, under the same steps: seq stays odd until the slot is whole.
//
// Reading tick n (any number of readers, which never write):
//   s1 = slot.seq (acquire); the sample is there only if s1 == 2n + 2;
//   copy the slot; s2 = slot.seq after an acquire fence; the copy is whole
//   only if s2 == s1. Anything else is a torn read (the writer came round
//   the ring while the copy was made) and the copy is thrown away. The
//   newest published tick is header.head - 1; head 0 means none yet.
//
// Whom to believe: the name is in a directory every local user may write
// into, so a reader takes the object's owner from the system (fstat), never
// from these bytes, and reads only an object owned by its own user, by root
// or by a user it was told to trust, writable by its owner alone, a regular
// object of exactly headerSize + slotCount x slotSize bytes. It opens the
// name without blocking and without following a link (a FIFO or a link may
// lie there), and copies from the object rather than mapping it, or guards
// its copies: an owner may shrink the object at any moment.
//
// A reader looks at head now and then (every few milliseconds) and reads the
// ticks published since in one go; a reader that loads head or a slot in a
// tight loop takes the writer's cache lines from it on every tick and slows
// the servo tick down. The ring holds at least KA_TELEMETRY_SECONDS of
// ticks, so a reader that sleeps loses nothing.
//
// A run's ring: a writer makes a fresh object under the name (an object left
// there by an earlier run is unlinked first, so readers of the old one keep
// its last samples), fills the header, sets header.state to RUNNING last,
// and at its end publishes its final sample, sets state to ENDED and unlinks
// the name. A writer that dies of a signal it cannot catch (SIGKILL) leaves
// state RUNNING and head standing still; a reader tells that apart from a
// live one by head not moving. (The runtime's writer, killed by a fault or an
// abort, still publishes its final sample and ENDED, leaving the name.)
//
// The end of a run: the final sample says what the arm really has at the
// end (zero torque, the POWER bit clear, the STOPPED bit set); the reason
// the run ended is in header.stopReason, written before state turns ENDED
// (a reader that sees ENDED with an acquire load sees the whole reason).
//
// The program's own signals: up to eight values per tick (sample.user,
// sample.userCount of them), named in header.userNames. Names are written
// under a sequence count of their own: header.namesSeq is odd while the
// names are being changed and even when they are whole; a reader copies the
// names between two equal even loads of namesSeq. Each sample carries the
// namesSeq that was in force when it was published, so a reader knows which
// names belong to which samples.
//
// Version: header.version changes whenever any offset, size or meaning in
// this header changes; a reader accepts only the version it was built for.

#include <stdint.h>

// "KATELEM" and a zero byte.
#define KA_TELEMETRY_MAGIC "KATELEM"
const uint32_t KA_TELEMETRY_VERSION = 2;

// The name a runtime publishes under when no other is given.
#define KA_TELEMETRY_DEFAULT_NAME "/kapuma-telemetry"

// header.state
const uint32_t KA_TELEMETRY_STARTING = 0;  // being set up: nothing to read yet
const uint32_t KA_TELEMETRY_RUNNING = 1;   // a writer publishes (or died publishing)
const uint32_t KA_TELEMETRY_ENDED = 2;     // the writer has ended; the last sample stands

// sample.status bits
const uint32_t KA_TELEMETRY_POWER = 1u << 0;      // arm power on
const uint32_t KA_TELEMETRY_OVERRUN = 1u << 1;    // the runtime stopped on a missed tick
const uint32_t KA_TELEMETRY_RECORDING = 1u << 2;  // a recording for gather is running
const uint32_t KA_TELEMETRY_FORCE = 1u << 3;      // force[] holds a reading
const uint32_t KA_TELEMETRY_ACCEL = 1u << 4;      // accel[] holds a reading
const uint32_t KA_TELEMETRY_STOPPED = 1u << 5;    // the runtime has shut down (final sample)
const uint32_t KA_TELEMETRY_CLAMPED = 1u
                                      << 6;  // a commanded torque was held to its joint's ceiling this tick

// The program's own signals: at most this many per tick, each name at most
// KA_TELEMETRY_NAME_BYTES - 1 characters ([A-Za-z_][A-Za-z0-9_]*), zero-padded.
const int KA_TELEMETRY_USER_SIGNALS = 8;
const int KA_TELEMETRY_NAME_BYTES = 24;
// The stop reason's room, with its terminating zero.
const int KA_TELEMETRY_REASON_BYTES = 128;

struct KaTelemetryHeader {
  char magic[8];        // KA_TELEMETRY_MAGIC
  uint32_t version;     // KA_TELEMETRY_VERSION
  uint32_t headerSize;  // bytes before the first slot: 512
  uint32_t slotSize;    // bytes per slot: sizeof(KaTelemetrySample)
  uint32_t slotCount;   // slots in the ring, a power of two
  uint32_t servoRate;   // ticks per second
  uint32_t writerPid;   // process id of the writer
  uint64_t runId;       // differs from one run's ring to the next
  uint64_t head;        // ticks published (atomic; see above)
  uint32_t state;       // KA_TELEMETRY_STARTING / RUNNING / ENDED (atomic)
  uint32_t reserved0;
  uint32_t namesSeq;    // odd while userNames change, even when whole (atomic)
  uint32_t namesCount;  // names given in userNames (0..8)
  char userNames[KA_TELEMETRY_USER_SIGNALS][KA_TELEMETRY_NAME_BYTES];  // the program's signals
  char stopReason[KA_TELEMETRY_REASON_BYTES];                          // why the run ended ("" while it runs)
  char reserved[128];
};

// One servo tick. Joint arrays are the arm's six joints, joint 1 first, in
// the arm interface's units (radians, rad/s, N*m); joint 3 is the arm's own
// angle, not the control program's (which counts it from pi/2).
struct KaTelemetrySample {
  uint64_t seq;          // 2n + 2 once tick n is whole (atomic; see above)
  uint64_t tick;         // n
  float time;            // seconds of servo time: n / servoRate
  uint32_t status;       // KA_TELEMETRY_* bits
  uint32_t missed;       // ticks missed when the runtime stopped on an overrun, else 0
  uint32_t recorded;     // samples stored so far in the running recording
  uint32_t recordCount;  // samples the running recording will hold (0: none)
  uint32_t reserved0;
  float q[6];      // joint angles as last read
  float dq[6];     // joint velocities as last read
  float tau[6];    // joint torques as last commanded (joint side)
  float force[6];  // Fx Fy Fz (N) Mx My Mz (N*m) as last read by the control program
  float accel[6];  // the accelerometer's six values as last read by the control program
  float user[KA_TELEMETRY_USER_SIGNALS];  // the program's own signals, as last given
  uint32_t userCount;                     // how many of user[] the program gave (0..8)
  uint32_t namesSeq;                      // header.namesSeq in force when this tick was published
  char reserved[56];
};

static_assert(sizeof(KaTelemetryHeader) == 512, "telemetry header layout");
static_assert(sizeof(KaTelemetrySample) == 256, "telemetry sample layout");

// Offsets that a reader in another language relies on.
static_assert(__builtin_offsetof(KaTelemetryHeader, head) == 40, "telemetry header layout");
static_assert(__builtin_offsetof(KaTelemetryHeader, state) == 48, "telemetry header layout");
static_assert(__builtin_offsetof(KaTelemetrySample, q) == 40, "telemetry sample layout");
static_assert(__builtin_offsetof(KaTelemetrySample, tau) == 88, "telemetry sample layout");
static_assert(__builtin_offsetof(KaTelemetrySample, accel) == 136, "telemetry sample layout");
static_assert(__builtin_offsetof(KaTelemetryHeader, namesSeq) == 56, "telemetry header layout");
static_assert(__builtin_offsetof(KaTelemetryHeader, userNames) == 64, "telemetry header layout");
static_assert(__builtin_offsetof(KaTelemetryHeader, stopReason) == 256, "telemetry header layout");
static_assert(__builtin_offsetof(KaTelemetrySample, user) == 160, "telemetry sample layout");
static_assert(__builtin_offsetof(KaTelemetrySample, userCount) == 192, "telemetry sample layout");

// A ring holds at least this many seconds of ticks: its slotCount is the
// smallest power of two of at least KA_TELEMETRY_SECONDS x servoRate (4096
// at 1000 ticks per second, 16384 at 4000), so that a reader that sleeps
// between its looks at the ring loses nothing to a busy machine.
const uint32_t KA_TELEMETRY_SECONDS = 4;

#endif
