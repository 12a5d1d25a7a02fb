// A telemetry ring under attack by another local user: an object of theirs
// under the ring's name, something that is not an object there at all, a
// ring that shrinks under its reader. Readers must refuse what they cannot
// trust without hanging or dying; a writer that cannot make its ring says
// why. The cases that play two users need root (to make objects for another
// uid and to become that user in a child); they are skipped otherwise.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "runtime/KaTelemetryReader.h"
#include "runtime/KaTelemetryWriter.h"

namespace {

const uid_t kReaderUid = 65534;  // the user the child readers become
const uid_t kStranger = 54321;   // another local user

struct RingName {
  std::string name;
  RingName() : name(fresh()) {}
  static std::string fresh() {
    static int counter = 0;
    return "/ka-test-trust-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  ~RingName() {
    shm_unlink(name.c_str());
    rmdir(path().c_str());
  }
  const char* c_str() const { return name.c_str(); }
  std::string path() const { return "/dev/shm" + name; }
};

// A whole ring of 16 slots at 1000 ticks/s, one tick published, made by this
// process (for a reader, a ring made by its owner), given to owner with mode.
void makeRing(const RingName& name, uid_t owner, mode_t mode) {
  KaTelemetryWriter w;
  ASSERT_EQ(w.open(name.c_str(), 1000, 16), 1);
  const float z[6] = {0, 0, 0, 0, 0, 0};
  w.publish(z, z, KA_TELEMETRY_POWER);
  ASSERT_EQ(chown(name.path().c_str(), owner, 0), 0);
  ASSERT_EQ(chmod(name.path().c_str(), mode), 0);
  // The writer's end would remove the name: keep the object by opening a
  // second name for it first.
  ASSERT_EQ(link(name.path().c_str(), (name.path() + ".keep").c_str()), 0);
  w.close();
  ASSERT_EQ(rename((name.path() + ".keep").c_str(), name.path().c_str()), 0);
}

// Runs f in a child that has become uid; f's result is the exit status.
template <class F>
int asUser(uid_t uid, F f) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);  // a reader that hangs fails the case instead of the run
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(99);
    _exit(f());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whose ring a reader believes: its own user's, root's, and one user named
// as trusted; no other, and none that others may write into.
TEST(TelemetryTrust, AReaderBelievesOnlyRingsOfItsOwnUserRootOrATrustedOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play two users";
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    uid_t trust;
    int opens;
  } const cases[] = {
      {"the reader's own", kReaderUid, 0644, KaTelemetryReader::kNobody, 1},
      {"root's", 0, 0644, KaTelemetryReader::kNobody, 1},
      {"a stranger's", kStranger, 0644, KaTelemetryReader::kNobody, 0},
      {"a stranger's, trusted", kStranger, 0644, kStranger, 1},
      {"a stranger's, another trusted", kStranger, 0644, kStranger + 1, 0},
      {"its own, writable by all", kReaderUid, 0666, KaTelemetryReader::kNobody, 0},
      {"root's, writable by its group", 0, 0664, KaTelemetryReader::kNobody, 0},
  };
  for (const Case& c : cases) {
    RingName name;
    makeRing(name, c.owner, c.mode);
    const int status = asUser(kReaderUid, [&] {
      KaTelemetryReader r;
      const int opened = r.open(name.c_str(), c.trust);
      KaTelemetrySample s;
      if (opened && (r.latest(s) != 1 || r.ownerUid() != c.owner)) return 3;
      if (!opened && strstr(r.refusal(), name.c_str()) == nullptr) return 4;  // says which, and why
      return opened;
    });
    EXPECT_EQ(status, c.opens) << c.what;
  }
}

// An object still being made is not ready only when its maker is believed:
// a stranger's, empty or sized with a zero header, is refused as any of
// theirs, and said so (a reader waiting for it would wait for good).
TEST(TelemetryTrust, AStrangersRingBeingMadeIsRefusedNotAwaited) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play two users";
  const size_t whole = sizeof(KaTelemetryHeader) + 16 * sizeof(KaTelemetrySample);
  for (size_t size : {size_t(0), whole}) {
    for (uid_t owner : {kStranger, kReaderUid}) {
      RingName name;
      const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
      ASSERT_EQ(fchown(fd, owner, 0), 0);
      ASSERT_EQ(fchmod(fd, 0644), 0);
      close(fd);
      const int status = asUser(kReaderUid, [&] {
        KaTelemetryReader r;
        if (r.open(name.c_str()) != 0) return 3;
        if (r.notReady()) return 1;
        return strstr(r.refusal(), "which is not trusted") ? 0 : 4;
      });
      EXPECT_EQ(status, owner == kStranger ? 0 : 1) << size << " bytes, uid " << owner;
    }
  }
}

// Whatever else lies under the name is refused at once: a FIFO (which an
// ordinary open would wait on for good), a directory, a symbolic link to a
// good ring, an object longer than its header says.
TEST(TelemetryTrust, AReaderRefusesAtOnceWhatIsNotARingObject) {
  RingName good;
  makeRing(good, geteuid(), 0644);
  struct Case {
    const char* what;
    int (*make)(const std::string& path, const std::string& good);
  } const cases[] = {
      {"a FIFO", [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0644); }},
      {"a directory", [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0755); }},
      {"a symbolic link",
       [](const std::string& p, const std::string& g) { return symlink(g.c_str(), p.c_str()); }},
      {"a longer object",
       [](const std::string& p, const std::string& g) {
         char cmd[600];
         snprintf(cmd, sizeof(cmd), "cp '%s' '%s' && truncate -s +4096 '%s'", g.c_str(), p.c_str(),
                  p.c_str());
         return system(cmd);
       }},
  };
  for (const Case& c : cases) {
    RingName name;
    ASSERT_EQ(c.make(name.path(), good.path()), 0) << c.what;
    alarm(10);  // a reader that waits on the FIFO ends the test here
    KaTelemetryReader r;
    EXPECT_EQ(r.open(name.c_str()), 0) << c.what;
    EXPECT_NE(r.refusal()[0], 0) << c.what;
    alarm(0);
  }
  KaTelemetryReader r;
  EXPECT_EQ(r.open(good.c_str()), 1);
}

// The owner of a ring truncates it while a reader has it open: the reader
// neither dies of it (as a mapping's reader would, of SIGBUS) nor hands out
// anything more; it drops the ring and says so.
TEST(TelemetryTrust, ARingThatShrinksUnderItsReaderIsDropped) {
  for (off_t size :
       {off_t(0), off_t(1000), off_t(sizeof(KaTelemetryHeader) + 8 * sizeof(KaTelemetrySample))}) {
    RingName name;
    KaTelemetryWriter w;
    ASSERT_EQ(w.open(name.c_str(), 1000, 16), 1);
    const float z[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; i++) w.publish(z, z, KA_TELEMETRY_POWER);
    KaTelemetryReader r;
    ASSERT_EQ(r.open(name.c_str()), 1);
    KaTelemetrySample s;
    ASSERT_EQ(r.read(11, s), 1);
    int fd = shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    KaTelemetrySample batch[16];
    EXPECT_EQ(r.readRange(0, 16, batch), 0) << size;
    EXPECT_EQ(r.read(11, s), 0) << size;
    EXPECT_EQ(r.latest(s), 0) << size;
    EXPECT_EQ(r.head(), 0u) << size;
    EXPECT_EQ(r.isOpen(), 0) << size;
    EXPECT_EQ(r.lost(), 1) << size;
    EXPECT_NE(strstr(r.refusal(), "shrank"), nullptr) << r.refusal();
    EXPECT_EQ(r.replaced(), 1) << size;
    // Its whole size back, or the writer's own last store would fault.
    ASSERT_EQ(ftruncate(fd, sizeof(KaTelemetryHeader) + 16 * sizeof(KaTelemetrySample)), 0);
    close(fd);
  }
}

// Another user made the ring's name first: the writer cannot remove their
// object, and its failure says whose it is and what to do.
TEST(TelemetryTrust, AWriterBlockedByAnotherUsersObjectSaysWhose) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play two users";
  RingName name;
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchown(fd, kStranger, kStranger), 0);
  close(fd);
  const std::string expected = "uid " + std::to_string(kStranger);
  const int status = asUser(kReaderUid, [&] {
    KaTelemetryWriter w;
    if (w.open(name.c_str(), 1000) != 0) return 1;
    const std::string why = w.failure();
    if (why.find(expected) == std::string::npos || why.find("KA_TELEMETRY_NAME") == std::string::npos ||
        why.find(name.name) == std::string::npos)
      return 2;
    const float z[6] = {0, 0, 0, 0, 0, 0};
    return w.publish(z, z, 0) == -1 ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  // The stranger's object is still there, untouched.
  struct stat st;
  ASSERT_EQ(stat(name.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kStranger);
}

// A FIFO put under the name of a running ring does not hold up its writer's
// end.
TEST(TelemetryTrust, AFifoUnderTheNameDoesNotHoldUpTheWritersEnd) {
  RingName name;
  KaTelemetryWriter w;
  ASSERT_EQ(w.open(name.c_str(), 1000, 16), 1);
  ASSERT_EQ(shm_unlink(name.c_str()), 0);
  ASSERT_EQ(mkfifo(name.path().c_str(), 0644), 0);
  alarm(10);
  w.close();
  alarm(0);
  struct stat st;
  ASSERT_EQ(lstat(name.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // not the writer's to remove
}

}  // namespace
