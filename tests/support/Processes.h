#ifndef KA_TEST_SUPPORT_PROCESSES_H
#define KA_TEST_SUPPORT_PROCESSES_H

// Helpers for tests that run the system's programs as processes on the
// system's ports: waiting on files and ports, starting children that are
// killed however the test ends, and a scratch directory.

#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

#include "network/KaPortPlan.h"

void sleepMs(int ms);

// The ports this test program's sessions use: the plan of KA_PORT_BASE as
// CTest gives it (each program opening ports has a base of its own), or the
// fixed ports when it is unset. A base the plan refuses ends the program:
// the test's set-up is wrong.
KaPortPlan testPorts();

// Milliseconds on the monotonic clock: for deadlines that a step of the time
// of day must not move.
inline long long monotonicMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Waits until the file holds text (at most ms); the contents last read,
// with or without text.
std::string awaitText(const std::string& path, const std::string& text, int ms = 3000);

// 1 while some socket of this host listens on the IPv4 port.
int listening(int port);

// 1 once some socket listens on the port (within ms), 0 otherwise.
int awaitListening(int port, int ms = 10000);

// Runs args[0] (looked up on PATH) with args, standard output and error into
// outPath, at ordinary scheduling whatever the caller's thread has become,
// killed if this process dies. The caller waits for it (waitpid).
pid_t spawnCommand(const std::vector<std::string>& args, const std::string& outPath);

// Child processes of a test. Every child still known when the object goes
// (test passed, failed an assertion or threw) is killed and reaped; a child
// is also killed by the system when the thread that started it ends, so a
// test process that crashes or is killed leaves nothing running. Start
// children from the test's own thread.
class Children {
public:
  Children() = default;
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;
  ~Children();

  // Starts path with standard input from stdinFd (-1: /dev/null) and both
  // output streams into outPath; its pid, or -1 when it cannot be started.
  pid_t spawn(const std::string& path, int stdinFd, const std::string& outPath);

  // How pid ended if it ends within ms: its exit status, or 128 + the
  // signal that ended it; -1 if it is still running (it stays known and is
  // killed at the end).
  int awaitExit(pid_t pid, int ms = 5000);

  // 1 while pid has not been reaped.
  int alive(pid_t pid);

private:
  std::vector<pid_t> pids_;
};

// A fresh directory under /tmp, removed with its contents at the end of the
// test.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

#endif
