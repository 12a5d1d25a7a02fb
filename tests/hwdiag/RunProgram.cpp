/*
 * Forks a child whose output goes to files in a scratch directory, so it can't block on a full
 * pipe, and polls it until it ends or its time is up. The parent then reads both files into the
 * result. The child reports a failed set-up as 126 and a failed exec as 127.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

#include "support/Processes.h"

int sanitizerSlowdown() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 3;
#else
  return 1;
#endif
}

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, int timeoutMs, ChildPrepare prepare,
                      int signalAfterMs, int signal) {
  timeoutMs *= sanitizerSlowdown();
  ProgramRun run;
  ScratchDir dir;
  const std::string outPath = dir.path + "/out";
  const std::string errPath = dir.path + "/err";

  std::vector<std::string> argStore;
  argStore.push_back(path);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers aim into argStore, which must be complete first: a later push_back could move
  // the strings.
  for (std::string& a : argStore) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<std::string> envStore(env);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the prctl, no death signal will come; the changed parent pid shows
    // it.
    if (getppid() != parent) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // putenv keeps the pointer itself, so envStore must last until exec.
    for (std::string& e : envStore) putenv(&e[0]);
    if (prepare) {
      const int code = prepare();
      if (code != 0) _exit(code);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }

  const long long start = monotonicMs();
  bool signalled = false;
  int wstatus = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &wstatus, WNOHANG);
    if (r == pid) break;
    const long long elapsed = monotonicMs() - start;
    // Counted from just after the fork and, unlike timeoutMs, not stretched for sanitizers.
    if (!signalled && signalAfterMs >= 0 && elapsed >= signalAfterMs) {
      kill(pid, signal);
      signalled = true;
    }
    if (elapsed > timeoutMs) {
      kill(pid, SIGKILL);
      // Reaps the killed child; its wait status is dropped, so run.status stays -1.
      waitpid(pid, &wstatus, 0);
      run.out = readFile(outPath);
      run.err = readFile(errPath);
      return run;
    }
    sleepMs(5);
  }
  if (WIFEXITED(wstatus))
    run.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    run.status = 128 + WTERMSIG(wstatus);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

// A final newline adds no empty entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}
