#include "support/Processes.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

void sleepMs(int ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string awaitText(const std::string& path, const std::string& text, int ms) {
  std::string s;
  for (int waited = 0; waited <= ms; waited += 10) {
    s = readFile(path);
    if (s.find(text) != std::string::npos) break;
    sleepMs(10);
  }
  return s;
}

namespace {

// A program given a base of its own by CTest (so that it runs beside the
// others) has a telemetry ring of its own too, as the session script gives
// a session at a base: what the program and the children it starts publish
// or read without naming a ring meets no other program's. Set before main,
// so that a runtime the test starts in-process finds it; a name the test
// sets later wins.
struct RingOfTheBase {
  RingOfTheBase() {
    const char* base = getenv("KA_PORT_BASE");
    if (base && *base && !getenv("KA_TELEMETRY_NAME"))
      setenv("KA_TELEMETRY_NAME", (std::string("/ka-test-ring-") + base).c_str(), 1);
  }
} ringOfTheBase;

}  // namespace

KaPortPlan testPorts() {
  KaPortPlan plan;
  char why[200];
  if (!KaPortPlan::fromEnvironment(&plan, why, sizeof(why))) {
    fprintf(stderr, "testPorts: %s\n", why);
    abort();
  }
  return plan;
}

int listening(int port) {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state;
    in >> slot >> local >> remote >> state;
    if (state == "0A" && strtol(local.substr(local.find(':') + 1).c_str(), nullptr, 16) == port) return 1;
  }
  return 0;
}

int awaitListening(int port, int ms) {
  for (int waited = 0; waited <= ms; waited += 5) {
    if (listening(port)) return 1;
    sleepMs(5);
  }
  return 0;
}

Children::~Children() {
  for (pid_t pid : pids_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

pid_t spawnCommand(const std::vector<std::string>& args, const std::string& outPath) {
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    struct sched_param ordinary = {0};
    sched_setscheduler(0, SCHED_OTHER, &ordinary);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

pid_t Children::spawn(const std::string& path, int stdinFd, const std::string& outPath) {
  // fork and exec rather than posix_spawn, for the death signal: a child
  // must not outlive a test process that is killed (a timeout) or crashes,
  // and keep holding the system's ports for the tests that follow.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    perror("pipe2");
    return -1;
  }
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    int error = 0;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    int in = stdinFd >= 0 ? stdinFd : open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
      error = errno;
    } else {
      char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
      execve(path.c_str(), argv, environ);
      error = errno;
    }
    if (write(report[1], &error, sizeof(error)) < 0) _exit(126);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    perror("fork");
    close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof(error))) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n > 0) {  // the program never started
    waitpid(pid, nullptr, 0);
    return -1;
  }
  pids_.push_back(pid);
  return pid;
}

int Children::awaitExit(pid_t pid, int ms) {
  for (int waited = 0; waited <= ms; waited += 5) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      for (size_t i = 0; i < pids_.size(); i++)
        if (pids_[i] == pid) pids_.erase(pids_.begin() + i);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    sleepMs(5);
  }
  return -1;
}

int Children::alive(pid_t pid) { return kill(pid, 0) == 0; }

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/ka-test-XXXXXX";
  if (mkdtemp(tmpl))
    path = tmpl;
  else
    perror("mkdtemp");
}

ScratchDir::~ScratchDir() {
  if (!path.empty() && system(("rm -rf '" + path + "'").c_str()) != 0) perror("rm");
}
