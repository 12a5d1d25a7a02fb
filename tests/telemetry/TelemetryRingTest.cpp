// The telemetry ring between one writer and its readers: what a reader gets
// of a tick, the reads it must refuse, and the writer's independence from
// readers that stall or die.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/KaTelemetryReader.h"
#include "runtime/KaTelemetryWriter.h"

namespace {

// A name no other test (or parallel run) uses; removed at the end.
struct RingName {
  std::string name;
  RingName() : name(next()) {}
  ~RingName() { shm_unlink(name.c_str()); }
  const char* c_str() const { return name.c_str(); }
  static std::string next() {
    static int counter = 0;
    return "/ka-test-ring-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
};

// A shared mapping, unmapped at the end.
struct Mapping {
  void* at;
  size_t bytes;
  ~Mapping() {
    if (at != MAP_FAILED) munmap(at, bytes);
  }
};

// The first bytes of the shared-memory object name, mapped for writing (the
// test taking the writer's part); MAP_FAILED when it cannot be.
void* mapForWriting(const char* name, size_t bytes) {
  const int fd = shm_open(name, O_RDWR, 0);
  if (fd < 0) return MAP_FAILED;
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return at;
}

// Every field of tick n is a function of n, so a sample mixed from two
// ticks shows.
void fill(uint64_t n, float q[6], float dq[6], float tau[6]) {
  const float base = static_cast<float>(n % 100000);
  for (int i = 0; i < 6; i++) {
    q[i] = base + i;
    dq[i] = base * 2 + i;
    tau[i] = -base - i;
  }
}

int consistent(const KaTelemetrySample& s) {
  float q[6], dq[6], tau[6];
  fill(s.tick, q, dq, tau);
  return memcmp(q, s.q, sizeof(q)) == 0 && memcmp(dq, s.dq, sizeof(dq)) == 0 &&
         memcmp(tau, s.tau, sizeof(tau)) == 0 && s.recorded == static_cast<uint32_t>(s.tick);
}

long long publishTick(KaTelemetryWriter& w, uint64_t n) {
  float q[6], dq[6], tau[6];
  fill(n, q, dq, tau);
  w.setTorque(tau);
  return w.publish(q, dq, KA_TELEMETRY_POWER, 0, static_cast<uint32_t>(n), 0);
}

TEST(TelemetryRing, AReaderSeesEveryFieldTheTickWrote) {
  RingName name;
  KaTelemetryWriter w;
  ASSERT_EQ(w.open(name.c_str(), 500, 64), 1);
  const float q[6] = {0.1f, -0.2f, 1.6f, 0.4f, -0.5f, 0.6f};
  const float dq[6] = {1, 2, 3, 4, 5, 6};
  const float tau[6] = {-10, 20.5f, -30, 0.25f, 5, -6};
  const float f[6] = {1.5f, -2, 3, 0.1f, 0.2f, 0.3f};
  const float a[6] = {9.81f, 0, 0, 0, 0, 1};
  EXPECT_EQ(publishTick(w, 0), 0);
  w.setTorque(tau);
  w.setForce(f);
  w.setAccel(a);
  EXPECT_EQ(w.publish(q, dq, KA_TELEMETRY_POWER | KA_TELEMETRY_RECORDING, 0, 17, 500), 1);

  KaTelemetryReader r;
  ASSERT_EQ(r.open(name.c_str()), 1);
  EXPECT_EQ(r.servoRate(), 500u);
  EXPECT_EQ(r.slotCount(), 64u);
  EXPECT_EQ(r.writerPid(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(r.state(), KA_TELEMETRY_RUNNING);
  EXPECT_EQ(r.head(), 2u);

  KaTelemetrySample s;
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_EQ(s.tick, 1u);
  EXPECT_FLOAT_EQ(s.time, 1.0f / 500);
  EXPECT_EQ(s.status, KA_TELEMETRY_POWER | KA_TELEMETRY_RECORDING | KA_TELEMETRY_FORCE | KA_TELEMETRY_ACCEL);
  EXPECT_EQ(s.recorded, 17u);
  EXPECT_EQ(s.recordCount, 500u);
  EXPECT_EQ(s.missed, 0u);
  EXPECT_EQ(memcmp(s.q, q, sizeof(q)), 0);
  EXPECT_EQ(memcmp(s.dq, dq, sizeof(dq)), 0);
  EXPECT_EQ(memcmp(s.tau, tau, sizeof(tau)), 0);
  EXPECT_EQ(memcmp(s.force, f, sizeof(f)), 0);
  EXPECT_EQ(memcmp(s.accel, a, sizeof(a)), 0);

  // The tick before carries no sensor reading: none had been given yet.
  ASSERT_EQ(r.read(0, s), 1);
  EXPECT_TRUE(consistent(s));
  EXPECT_EQ(s.status, KA_TELEMETRY_POWER);
  EXPECT_EQ(r.torn(), 0u);
}

// The program's own signals travel with the ticks; their names sit in the
// header under a sequence count that each sample quotes, so a reader knows
// which names belong to which samples. Malformed names change nothing.
TEST(TelemetryRing, TheProgramsOwnSignalsAndTheirNamesReachAReader) {
  RingName name;
  KaTelemetryWriter w;
  ASSERT_EQ(w.open(name.c_str(), 1000, 64), 1);
  const float three[3] = {0.5f, -1.25f, 3.0f};
  const float ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(w.nameUser("qd2,qd3,qd5"), 1);
  EXPECT_EQ(w.setUser(three, 3), 3);
  EXPECT_EQ(publishTick(w, 0), 0);
  EXPECT_EQ(w.setUser(ten, 10), 8);
  EXPECT_EQ(w.setUser(ten, 0), 0);
  EXPECT_EQ(publishTick(w, 1), 1);

  const char* refused[] = {
      "", ",a", "a,", "a,,b", "1a", "a b", "a-b", "abcdefghijklmnopqrstuvwx", "a,b,c,d,e,f,g,h,i"};
  for (const char* bad : refused) EXPECT_EQ(w.nameUser(bad), bad[0] == 0 ? 1 : 0) << '"' << bad << '"';
  ASSERT_EQ(w.nameUser("a,b,c,d,e,f,g,h_7"), 1);

  KaTelemetryReader r;
  ASSERT_EQ(r.open(name.c_str()), 1);
  const KaTelemetryHeader* h = nullptr;
  {
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    void* base = mmap(nullptr, sizeof(KaTelemetryHeader), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(base, MAP_FAILED);
    h = static_cast<const KaTelemetryHeader*>(base);
  }
  EXPECT_EQ(h->namesCount, 8u);
  EXPECT_STREQ(h->userNames[7], "h_7");
  KaTelemetrySample s;
  ASSERT_EQ(r.read(0, s), 1);
  EXPECT_EQ(s.userCount, 3u);
  EXPECT_EQ(memcmp(s.user, three, sizeof(three)), 0);
  ASSERT_EQ(r.read(1, s), 1);
  EXPECT_EQ(s.userCount, 8u);
  EXPECT_EQ(memcmp(s.user, ten, 8 * sizeof(float)), 0);
  EXPECT_EQ(s.namesSeq % 2, 0u);
  EXPECT_LT(s.namesSeq, h->namesSeq);  // named again (twice) after this tick
  char names[KA_TELEMETRY_USER_SIGNALS][KA_TELEMETRY_NAME_BYTES];
  uint32_t seq = 0;
  ASSERT_EQ(r.names(names, &seq), 8);
  EXPECT_EQ(seq, h->namesSeq);
  EXPECT_STREQ(names[0], "a");
  EXPECT_STREQ(names[7], "h_7");
  munmap(const_cast<KaTelemetryHeader*>(h), sizeof(KaTelemetryHeader));
}

TEST(TelemetryRing, ATickNotYetWrittenOrAlreadyOverwrittenIsNotHandedOut) {
  RingName name;
  KaTelemetryWriter w;
  ASSERT_EQ(w.open(name.c_str(), 1000, 4), 1);
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name.c_str()), 1);
  KaTelemetrySample s;
  EXPECT_EQ(r.latest(s), 0);
  for (uint64_t n = 0; n < 6; n++) publishTick(w, n);
  EXPECT_EQ(r.read(0, s), 0);  // slot 0 holds tick 4 now
  EXPECT_EQ(r.read(1, s), 0);
  EXPECT_EQ(r.read(6, s), 0);  // not published
  for (uint64_t n = 2; n < 6; n++) {
    ASSERT_EQ(r.read(n, s), 1) << n;
    EXPECT_EQ(s.tick, n);
    EXPECT_TRUE(consistent(s));
  }
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_EQ(s.tick, 5u);

  // A batch that wraps round the ring's end, with ticks at both ends that
  // are gone or not yet there.
  KaTelemetrySample batch[4];
  EXPECT_EQ(r.readRange(1, 4, batch), 3);
  EXPECT_EQ(batch[0].seq, 0u);
  for (int i = 1; i < 4; i++) EXPECT_EQ(batch[i].tick, 1u + i);
  EXPECT_EQ(r.readRange(4, 4, batch), 2);
  EXPECT_TRUE(batch[0].seq && batch[1].seq && !batch[2].seq && !batch[3].seq);
  EXPECT_TRUE(consistent(batch[1]));
}

// The test takes the writer's part by hand: a slot left mid-write (the
// writer died or is writing right now) is refused.
TEST(TelemetryRing, ASlotBeingWrittenIsRefused) {
  RingName name;
  KaTelemetryWriter w;
  ASSERT_EQ(w.open(name.c_str(), 1000, 8), 1);
  publishTick(w, 0);
  publishTick(w, 1);
  const size_t bytes = sizeof(KaTelemetryHeader) + 8 * sizeof(KaTelemetrySample);
  const Mapping map{mapForWriting(name.c_str(), bytes), bytes};
  ASSERT_NE(map.at, MAP_FAILED);
  char* raw = static_cast<char*>(map.at);
  KaTelemetrySample* slot1 = reinterpret_cast<KaTelemetrySample*>(raw + sizeof(KaTelemetryHeader)) + 1;

  KaTelemetryReader r;
  ASSERT_EQ(r.open(name.c_str()), 1);
  KaTelemetrySample s;
  slot1->seq = 2 * 1 + 1;  // odd: tick 1 under way
  EXPECT_EQ(r.read(1, s), 0);
  ASSERT_EQ(r.latest(s), 0);  // the newest is being written; no older one is offered as newest
  slot1->seq = 2 * 1 + 2;
  EXPECT_EQ(r.read(1, s), 1);
}

// A writer on a two-slot ring laps the reader all the time: copies that it
// overwrote midway must be refused, and every copy accepted must be whole.
TEST(TelemetryRing, TornReadsAreDetectedAndNeverHandedOut) {
  RingName name;
  KaTelemetryWriter w;
  ASSERT_EQ(w.open(name.c_str(), 1000, 2), 1);
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name.c_str()), 1);
  std::atomic<bool> stop(false);
  std::thread writer([&] {
    for (uint64_t n = 0; !stop.load(std::memory_order_relaxed); n++) publishTick(w, n);
  });
  long accepted = 0;
  long mixed = 0;
  KaTelemetrySample s;
  for (long i = 0; i < 20000000 && (r.torn() < 100 || accepted < 1000); i++) {
    uint64_t h = r.head();
    if (h == 0) continue;
    if (r.read(h - 1, s)) {
      accepted++;
      if (!consistent(s)) mixed++;
    }
  }
  stop = true;
  writer.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(accepted, 0);
  EXPECT_GT(r.torn(), 0u);
}

// The writer never waits on a reader: readers stopped with SIGSTOP or killed
// in the middle of their reads leave its publishing as it was.
TEST(TelemetryRing, AReaderThatStopsOrDiesChangesNothingForTheWriter) {
  RingName name;
  KaTelemetryWriter w;
  ASSERT_EQ(w.open(name.c_str(), 1000, 64), 1);
  publishTick(w, 0);
  pid_t readers[2];
  for (pid_t& pid : readers) {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      KaTelemetryReader r;
      if (!r.open(name.c_str())) _exit(3);
      KaTelemetrySample s;
      for (;;) r.latest(s);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(readers[0], SIGSTOP);
  kill(readers[1], SIGKILL);
  uint64_t n = 1;
  for (; n < 5000; n++) ASSERT_EQ(publishTick(w, n), static_cast<long long>(n));
  kill(readers[0], SIGKILL);
  for (; n < 10000; n++) ASSERT_EQ(publishTick(w, n), static_cast<long long>(n));
  for (pid_t pid : readers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);  // none gave up early
  }

  KaTelemetryReader r;
  ASSERT_EQ(r.open(name.c_str()), 1);
  EXPECT_EQ(r.head(), 10000u);
  KaTelemetrySample s;
  for (uint64_t k = 10000 - 64; k < 10000; k++) {
    ASSERT_EQ(r.read(k, s), 1) << k;
    EXPECT_TRUE(consistent(s));
  }
}

TEST(TelemetryRing, AnEndedRunKeepsItsLastSampleAndANewRunReplacesIt) {
  RingName name;
  KaTelemetryReader r;
  KaTelemetrySample s;
  {
    KaTelemetryWriter first;
    ASSERT_EQ(first.open(name.c_str(), 1000, 16), 1);
    for (uint64_t n = 0; n < 3; n++) publishTick(first, n);
    ASSERT_EQ(r.open(name.c_str()), 1);
    EXPECT_EQ(r.replaced(), 0);
  }  // the writer ends
  EXPECT_EQ(r.state(), KA_TELEMETRY_ENDED);
  EXPECT_EQ(r.replaced(), 1);  // the name is gone
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_EQ(s.tick, 2u);

  KaTelemetryWriter second;
  ASSERT_EQ(second.open(name.c_str(), 250, 16), 1);
  publishTick(second, 0);
  EXPECT_EQ(r.replaced(), 1);
  const uint64_t oldRun = r.runId();
  ASSERT_EQ(r.open(name.c_str()), 1);
  EXPECT_NE(r.runId(), oldRun);
  EXPECT_EQ(r.servoRate(), 250u);
  EXPECT_EQ(r.head(), 1u);
  EXPECT_EQ(r.replaced(), 0);
}

// The end of a run says what the arm has: one final sample, zero torque,
// power cleared, the reason; nothing is published after it.
TEST(TelemetryRing, TheEndPublishesOneFinalSampleWithTheArmSafeAndTheReason) {
  RingName name;
  KaTelemetryWriter w;
  ASSERT_EQ(w.open(name.c_str(), 1000, 16), 1);
  const float tau[6] = {10, -20, 30, 1, 2, 3};
  w.setTorque(tau);
  const float q[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  const float dq[6] = {1, 1, 1, 1, 1, 1};
  w.publish(q, dq, KA_TELEMETRY_POWER);
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name.c_str()), 1);
  EXPECT_EQ(r.state(), KA_TELEMETRY_RUNNING);
  w.end(q, dq, KA_TELEMETRY_POWER | KA_TELEMETRY_OVERRUN, 2, "overrun (+2 ticks)");
  EXPECT_EQ(w.ended(), 1);
  EXPECT_EQ(r.state(), KA_TELEMETRY_ENDED);
  EXPECT_EQ(w.publish(q, dq, KA_TELEMETRY_POWER), -1) << "nothing after the end";
  w.end(q, dq, 0, 0, "again");
  w.endOnFault(SIGSEGV);  // a fault after the end has nothing to add
  KaTelemetrySample s;
  ASSERT_EQ(r.latest(s), 1);
  EXPECT_EQ(s.tick, 1u);
  EXPECT_EQ(s.status & (KA_TELEMETRY_POWER | KA_TELEMETRY_STOPPED | KA_TELEMETRY_OVERRUN),
            KA_TELEMETRY_STOPPED | KA_TELEMETRY_OVERRUN);
  EXPECT_EQ(s.missed, 2u);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(s.tau[i], 0.0f);
    EXPECT_EQ(s.q[i], q[i]);
  }
  int fd = shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0) << "the name stays until close()";
  KaTelemetryHeader h;
  ASSERT_EQ(pread(fd, &h, sizeof(h), 0), static_cast<ssize_t>(sizeof(h)));
  close(fd);
  EXPECT_STREQ(h.stopReason, "overrun (+2 ticks)");
}

// A fatal signal ends the ring from its handler, as the end of a run does:
// one final sample with the arm safe, the last pose published and the reason
// "signal N". The test takes the part of a publish the signal interrupted
// (its slot left odd, half written): that tick becomes the final sample,
// written whole, so no reader is offered a mixed one.
TEST(TelemetryRing, AFatalSignalEndsTheRingEvenInTheMiddleOfAPublish) {
  const struct {
    bool midPublish;
    int signo;
    const char* reason;
  } cases[] = {{false, SIGBUS, "signal 7"}, {true, SIGSEGV, "signal 11"}, {true, SIGSYS, "signal 31"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    RingName name;
    KaTelemetryWriter w;
    ASSERT_EQ(w.open(name.c_str(), 1000, 8), 1);
    publishTick(w, 0);
    publishTick(w, 1);
    const size_t bytes = sizeof(KaTelemetryHeader) + 8 * sizeof(KaTelemetrySample);
    const Mapping map{mapForWriting(name.c_str(), bytes), bytes};
    ASSERT_NE(map.at, MAP_FAILED);
    KaTelemetrySample* slot2 =
        reinterpret_cast<KaTelemetrySample*>(static_cast<char*>(map.at) + sizeof(KaTelemetryHeader)) + 2;
    if (c.midPublish) {
      float q[6], dq[6], tau[6];
      fill(2, q, dq, tau);
      slot2->seq = 2 * 2 + 1;
      slot2->tick = 2;
      slot2->status = KA_TELEMETRY_POWER;
      memcpy(slot2->q, q, sizeof(q));
      slot2->tau[0] = tau[0];
    }
    KaTelemetryReader r;
    ASSERT_EQ(r.open(name.c_str()), 1);

    w.endOnFault(c.signo);
    EXPECT_EQ(w.ended(), 1);
    EXPECT_EQ(r.state(), KA_TELEMETRY_ENDED);
    EXPECT_EQ(r.head(), 3u);
    KaTelemetrySample s;
    ASSERT_EQ(r.latest(s), 1);
    EXPECT_EQ(s.tick, 2u);
    EXPECT_EQ(s.status, KA_TELEMETRY_STOPPED);
    float q1[6], dq1[6], tau1[6];
    fill(1, q1, dq1, tau1);
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(s.tau[i], 0.0f) << "joint " << i + 1;
      EXPECT_EQ(s.q[i], q1[i]) << "joint " << i + 1;
      EXPECT_EQ(s.dq[i], dq1[i]) << "joint " << i + 1;
    }
    char reason[KA_TELEMETRY_REASON_BYTES];
    ASSERT_EQ(r.stopReason(reason, sizeof(reason)), 1);
    EXPECT_STREQ(reason, c.reason);

    // The run's own end, should it still come, changes nothing.
    EXPECT_EQ(publishTick(w, 3), -1);
    w.end(q1, dq1, KA_TELEMETRY_POWER, 0, "shut down by the program");
    ASSERT_EQ(r.stopReason(reason, sizeof(reason)), 1);
    EXPECT_STREQ(reason, c.reason);
    EXPECT_EQ(r.head(), 3u);
  }
}

// A writer that ends after another took its name leaves the newer ring be.
TEST(TelemetryRing, AWriterEndingLateDoesNotRemoveANewerRing) {
  RingName name;
  KaTelemetryWriter older, newer;
  ASSERT_EQ(older.open(name.c_str(), 1000, 16), 1);
  ASSERT_EQ(newer.open(name.c_str(), 1000, 16), 1);
  publishTick(newer, 0);
  older.close();
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name.c_str()), 1);
  EXPECT_EQ(r.state(), KA_TELEMETRY_RUNNING);
  EXPECT_EQ(r.head(), 1u);
}

// On a /dev/shm without room for the ring the writer must refuse at open,
// not fault at the first tick's store into a page that cannot be had. The
// child mounts a small /dev/shm of its own (in a mount namespace: needs
// root) and fills it.
TEST(TelemetryRing, AFullSharedMemoryFileSystemIsRefusedAtOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/dev/shm", "tmpfs", 0, "size=256k") != 0)
      _exit(77);
    int fd = shm_open("/ka-test-filler", O_RDWR | O_CREAT, 0600);
    if (fd < 0 || posix_fallocate(fd, 0, 200 * 1024) != 0) _exit(78);
    KaTelemetryWriter w;
    if (w.open("/ka-test-full", 1000, 4096) != 0) _exit(1);  // 768 KiB: no room
    if (w.open("/ka-test-fits", 1000, 64) != 1) _exit(2);    // 12 KiB: room
    float z[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 1000; i++) w.publish(z, z, KA_TELEMETRY_POWER);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A ring holds at least four seconds at its rate, in a power of two of slots.
TEST(TelemetryRing, ARingSizedByTheRateHoldsFourSeconds) {
  const struct {
    int rate;
    uint32_t slots;
  } cases[] = {{1000, 4096}, {4000, 16384}, {4096, 16384}, {1, 4}, {500, 2048}, {0, 0}, {-5, 0}};
  for (const auto& c : cases) EXPECT_EQ(KaTelemetryWriter::slotsFor(c.rate), c.slots) << c.rate;
  RingName name;
  KaTelemetryWriter w;
  ASSERT_EQ(w.open(name.c_str(), 4000), 1);
  KaTelemetryReader r;
  ASSERT_EQ(r.open(name.c_str()), 1);
  EXPECT_EQ(r.slotCount(), 16384u);
}

TEST(TelemetryRing, AWriterRefusesWhatItCannotMakeAndThenPublishesNothing) {
  const std::string tooLong = "/" + std::string(250, 'x');
  const struct Case {
    const char* name;
    int rate;
    uint32_t slots;
  } cases[] = {
      {"no-slash", 1000, 16},      {"/a/b", 1000, 16},  {"/", 1000, 16},
      {tooLong.c_str(), 1000, 16}, {nullptr, 1000, 16}, {"/ka-x", 0, 16},
      {"/ka-x", 1000, 12},         {"/ka-x", 1000, 1},  {"/ka-x", 1000, 1u << 21},
  };
  float z[6] = {0, 0, 0, 0, 0, 0};
  for (const Case& c : cases) {
    KaTelemetryWriter w;
    EXPECT_EQ(w.open(c.name, c.rate, c.slots), 0)
        << (c.name ? c.name : "null") << " " << c.rate << " " << c.slots;
    EXPECT_EQ(w.publish(z, z, 0), -1);
    EXPECT_EQ(w.isOpen(), 0);
  }
}

// Whatever lies under the name, a reader maps it only if the header and
// the object's size agree, and never reads past the object's end. A ring
// its writer is still making (made empty, or sized with its header zero or
// part written and its state STARTING) is not ready rather than refused;
// a header with anything of another layout in it is refused as ever.
TEST(TelemetryRing, AReaderRefusesAnObjectThatIsNotAWholeRingOfItsVersion) {
  KaTelemetryHeader good;
  memset(&good, 0, sizeof(good));
  memcpy(good.magic, KA_TELEMETRY_MAGIC, sizeof(good.magic));
  good.version = KA_TELEMETRY_VERSION;
  good.headerSize = sizeof(KaTelemetryHeader);
  good.slotSize = sizeof(KaTelemetrySample);
  good.slotCount = 16;
  good.servoRate = 1000;
  good.state = KA_TELEMETRY_RUNNING;
  const size_t whole = sizeof(KaTelemetryHeader) + 16 * sizeof(KaTelemetrySample);
  const auto starting = [](KaTelemetryHeader& h) { h.state = KA_TELEMETRY_STARTING; };
  const struct Case {
    const char* what;
    void (*change)(KaTelemetryHeader&);
    size_t size;
    int opens;
    int notReady;
  } cases[] = {
      {"a whole ring", [](KaTelemetryHeader&) {}, whole, 1, 0},
      {"shorter than its slots", [](KaTelemetryHeader&) {}, whole - 1, 0, 0},
      {"shorter than a header", [](KaTelemetryHeader&) {}, 100, 0, 0},
      {"another magic", [](KaTelemetryHeader& h) { h.magic[0] = 'X'; }, whole, 0, 0},
      {"another version", [](KaTelemetryHeader& h) { h.version++; }, whole, 0, 0},
      {"another slot size", [](KaTelemetryHeader& h) { h.slotSize = 128; }, whole, 0, 0},
      {"another header size", [](KaTelemetryHeader& h) { h.headerSize = 64; }, whole, 0, 0},
      {"slot count not a power of two", [](KaTelemetryHeader& h) { h.slotCount = 15; }, whole, 0, 0},
      {"slot count past the end", [](KaTelemetryHeader& h) { h.slotCount = 1u << 16; }, whole, 0, 0},
      {"no slots", [](KaTelemetryHeader& h) { h.slotCount = 0; }, whole, 0, 0},
      {"made, not sized yet", [](KaTelemetryHeader&) {}, 0, 0, 1},
      {"sized, header not yet written", [](KaTelemetryHeader& h) { memset(&h, 0, sizeof(h)); }, whole, 0, 1},
      {"magic written, the rest not yet",
       [](KaTelemetryHeader& h) {
         memset(&h, 0, sizeof(h));
         memcpy(h.magic, KA_TELEMETRY_MAGIC, sizeof(h.magic));
       },
       whole, 0, 1},
      {"header whole, not yet running", starting, whole, 0, 1},
      {"being set up, another magic",
       [](KaTelemetryHeader& h) {
         memset(&h, 0, sizeof(h));
         h.magic[0] = 'X';
       },
       whole, 0, 0},
      {"being set up, another version",
       [](KaTelemetryHeader& h) {
         h.state = KA_TELEMETRY_STARTING;
         h.version++;
       },
       whole, 0, 0},
      {"being set up, not the size its header gives",
       [](KaTelemetryHeader& h) { h.state = KA_TELEMETRY_STARTING; }, whole - 1, 0, 0},
  };
  for (const Case& c : cases) {
    RingName name;
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0);
    KaTelemetryHeader h = good;
    c.change(h);
    const size_t part = c.size < sizeof(h) ? c.size : sizeof(h);
    ASSERT_EQ(pwrite(fd, &h, part, 0), static_cast<ssize_t>(part));
    close(fd);
    KaTelemetryReader r;
    EXPECT_EQ(r.open(name.c_str()), c.opens) << c.what;
    EXPECT_EQ(r.notReady(), c.notReady) << c.what << ": " << r.refusal();
    if (!c.opens) {
      EXPECT_NE(strstr(r.refusal(), name.c_str()), nullptr) << c.what << ": " << r.refusal();
    }
    KaTelemetrySample s;
    EXPECT_EQ(r.latest(s), 0) << c.what;
  }
  KaTelemetryReader r;
  EXPECT_EQ(r.open("/ka-test-ring-that-does-not-exist"), 0);
  EXPECT_EQ(r.open("no-slash"), 0);
  EXPECT_EQ(r.open(nullptr), 0);
}

// A reader that comes while a ring is being made, step by step as its
// writer makes it (made, sized and zeroed, header filled in, RUNNING last),
// finds it not ready at each step and reads it once it runs; an object that
// others may write into is refused even empty.
TEST(TelemetryRing, ARingBeingMadeIsNotReadyUntilItRunsThenReadable) {
  RingName name;
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  fchmod(fd, 0644);
  KaTelemetryReader r;
  EXPECT_EQ(r.open(name.c_str()), 0);
  EXPECT_EQ(r.notReady(), 1) << r.refusal();

  const uint32_t slots = 16;
  const size_t whole = sizeof(KaTelemetryHeader) + slots * sizeof(KaTelemetrySample);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(whole)), 0);
  EXPECT_EQ(r.open(name.c_str()), 0);
  EXPECT_EQ(r.notReady(), 1) << r.refusal();

  KaTelemetryHeader h;
  memset(&h, 0, sizeof(h));
  memcpy(h.magic, KA_TELEMETRY_MAGIC, sizeof(h.magic));
  h.version = KA_TELEMETRY_VERSION;
  h.headerSize = sizeof(KaTelemetryHeader);
  h.slotSize = sizeof(KaTelemetrySample);
  h.slotCount = slots;
  h.servoRate = 1000;
  h.writerPid = static_cast<uint32_t>(getpid());
  h.runId = 42;
  ASSERT_EQ(pwrite(fd, &h, sizeof(h), 0), static_cast<ssize_t>(sizeof(h)));
  EXPECT_EQ(r.open(name.c_str()), 0);
  EXPECT_EQ(r.notReady(), 1) << r.refusal();

  const uint32_t running = KA_TELEMETRY_RUNNING;
  ASSERT_EQ(pwrite(fd, &running, sizeof(running), offsetof(KaTelemetryHeader, state)),
            static_cast<ssize_t>(sizeof(running)));
  ASSERT_EQ(r.open(name.c_str()), 1) << r.refusal();
  EXPECT_EQ(r.notReady(), 0);
  EXPECT_EQ(r.runId(), 42u);
  EXPECT_EQ(r.slotCount(), slots);
  EXPECT_EQ(r.head(), 0u);

  // Others may write into it: refused whatever stage it is at.
  r.close();
  ASSERT_EQ(ftruncate(fd, 0), 0);
  fchmod(fd, 0666);
  EXPECT_EQ(r.open(name.c_str()), 0);
  EXPECT_EQ(r.notReady(), 0);
  EXPECT_NE(strstr(r.refusal(), "may be written by users other than its owner"), nullptr) << r.refusal();
  close(fd);
}

}  // namespace
