/*
 * Checks kaRealtimeSetup() in three situations: without rights, as root, and with a clock other
 * than the host's installed. Scheduling, limits and user belong to the whole process, so each body
 * runs in a forked child through inChild(), which brings back its printed text through a pipe and
 * its verdict as an exit code.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/KaClock.h"
#include "platform/KaRealtime.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

// Runs `body` in a child process (the set-up changes the whole process) and
// returns what it printed on standard output; *status gets its exit code.
template <typename Body>
std::string inChild(Body body, int* status) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  // Text still buffered here would be copied into the child by fork() and could be printed twice.
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], 1);
    // _exit() does not flush stdio, so only text already written out by then reaches the pipe.
    _exit(body());
  }
  // The read below ends only when every write end is closed, the parent's included. Reading before
  // waitpid() keeps a child with much to print from blocking on a full pipe.
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
  close(out[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  return text;
}

// Fewer rights than a plain user: no locked memory, no real-time priority,
// and not root, so the latency device cannot be opened either.
int dropRights() {
  struct rlimit none = {0, 0};
  if (setrlimit(RLIMIT_MEMLOCK, &none) != 0 || setrlimit(RLIMIT_RTPRIO, &none) != 0) return 0;
  // The group goes first: once the user is no longer root, setgid() would be refused.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 0;
  return 1;
}

TEST(RealtimeTest, WithoutRightsItCarriesOnAndSaysOnceWhatItCouldNotSet) {
  int status = 0;
  std::string out = inChild(
      [] {
        if (!dropRights()) return 99;
        int first = kaRealtimeSetup(80);
        int second = kaRealtimeSetup(80);
        // Packs three results into one code: 0 means that both calls returned 0 and scheduling is
        // unchanged, 10 or 1 that the first or second call claimed success, and 50 is added if the
        // policy changed.
        return first * 10 + second + (sched_getscheduler(0) == SCHED_OTHER ? 0 : 50);
      },
      &status);
  ASSERT_NE(status, 99) << "could not drop the test's rights";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "kaRealtimeSetup(): running without locked memory, FIFO priority 80, "
            "zero latency on /dev/cpu_dma_latency\n");
}

TEST(RealtimeTest, WithRightsItSetsAllThreeSilentlyAndHoldsTheLatencyRequestUntilReleased) {
  if (geteuid() != 0 || kSanitized) GTEST_SKIP() << "needs root and a build without the address sanitizer";
  int status = 0;
  std::string out = inChild(
      [] {
        auto holdsLatency = [] {
          char link[PATH_MAX];
          // Looks through the child's own open descriptors, past the three standard ones.
          // readlink() adds no terminator, hence the string built from its length.
          for (int fd = 3; fd < 64; fd++) {
            std::string path = "/proc/self/fd/" + std::to_string(fd);
            ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
            if (n > 0 && std::string(link, (size_t)n) == "/dev/cpu_dma_latency") return true;
          }
          return false;
        };
        if (kaRealtimeSetup(12) != 1) return 1;
        struct sched_param p;
        sched_getparam(0, &p);
        if (sched_getscheduler(0) != SCHED_FIFO || p.sched_priority != 12) return 2;
        if (!holdsLatency()) return 3;
        // The kernel keeps a latency request for as long as its descriptor is open, so releasing
        // it has to make the descriptor disappear.
        kaRealtimeRelease();
        if (holdsLatency()) return 4;
        return 0;
      },
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");
}

// Does nothing; being installed in place of the host's clock is all the test needs of it.
struct OtherClock : public KaClock {
  int getTime(struct timespec*) override { return 0; }
  int getResolution(struct timespec*) override { return 0; }
  int setPeriod(long) override { return 0; }
  int sleep(const struct timespec*) override { return 0; }
};

TEST(RealtimeTest, OnSimulatedTimeItLeavesTheProcessAlone) {
  int status = 0;
  std::string out = inChild(
      [] {
        OtherClock clock;
        kaSetClock(&clock);
        int ok = kaRealtimeSetup(80);
        // The local clock is about to go out of scope, so it must not stay installed.
        kaSetClock(nullptr);
        return ok == 1 && sched_getscheduler(0) == SCHED_OTHER ? 0 : 1;
      },
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");
}

}  // namespace
