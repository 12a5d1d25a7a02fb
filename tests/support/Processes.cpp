#include "support/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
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

pid_t Children::spawn(const std::string& path, int stdinFd, const std::string& outPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid > 0) pids_.push_back(pid);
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
  if (mkdtemp(tmpl)) path = tmpl;
  else perror("mkdtemp");
}

ScratchDir::~ScratchDir() {
  if (!path.empty() && system(("rm -rf '" + path + "'").c_str()) != 0) perror("rm");
}
