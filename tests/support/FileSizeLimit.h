#ifndef KA_TEST_SUPPORT_FILE_SIZE_LIMIT_H
#define KA_TEST_SUPPORT_FILE_SIZE_LIMIT_H

// Runs a piece of a test in a child process whose files may not grow past a
// limit, so that a writer meets a real write error (EFBIG, "File too large")
// without filling a disk. Header only.

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Forks; the child sends its standard error to errPath, ignores SIGXFSZ (a
// write past the limit then fails instead of killing it), limits its files to
// bytes, runs body and exits with what body returns (3 when errPath cannot be
// opened). 1 once the child has ended, with its wait status in *status; 0
// when it could not be started or reaped.
template <class Body>
int runUnderFileSizeLimit(rlim_t bytes, const std::string& errPath, Body body, int* status) {
  pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    if (!freopen(errPath.c_str(), "w", stderr)) _exit(3);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    int code = body();
    fflush(stderr);
    _exit(code);
  }
  return waitpid(child, status, 0) == child ? 1 : 0;
}

#endif
