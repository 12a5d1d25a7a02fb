// The children of a test end with it, however it ends.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/Processes.h"

namespace {

// cat runs until its standard input ends: a child that stays up as long as
// the test holds the write end of its pipe.
const char* kCat = "/bin/cat";

// 1 once pid has died (within ms): it no longer exists or it is a zombie
// left for whoever adopted it to reap.
int gone(pid_t pid, int ms = 3000) {
  for (int waited = 0; waited <= ms; waited += 5) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0) return 1;
    sleepMs(5);
  }
  return 0;
}

TEST(Children, AChildStillRunningIsKilledWhenTheTestEnds) {
  ScratchDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid;
  {
    Children children;
    pid = children.spawn(kCat, fds[0], dir.path + "/cat.out");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(children.awaitExit(pid, 50), -1) << "cat waits for its input";
    EXPECT_TRUE(children.alive(pid));
  }
  EXPECT_NE(kill(pid, 0), 0) << "killed and reaped";
  close(fds[0]);
  close(fds[1]);
}

TEST(Children, ATestProcessThatIsKilledTakesItsChildrenWithIt) {
  int report[2], input[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(input), 0);
  pid_t test = fork();
  if (test == 0) {
    Children children;
    pid_t pid = children.spawn(kCat, input[0], "/dev/null");
    if (write(report[1], &pid, sizeof(pid)) != sizeof(pid)) _exit(1);
    pause();
    _exit(0);
  }
  ASSERT_GT(test, 0);
  pid_t child = -1;
  ASSERT_EQ(read(report[0], &child, sizeof(child)), static_cast<ssize_t>(sizeof(child)));
  ASSERT_GT(child, 0);
  kill(test, SIGKILL);  // no destructor runs
  waitpid(test, nullptr, 0);
  EXPECT_TRUE(gone(child)) << "cat outlived the test that started it";
  if (!gone(child, 0)) kill(child, SIGKILL);
  close(report[0]);
  close(report[1]);
  close(input[0]);
  close(input[1]);
}

TEST(Children, OutputGoesToTheFileAndTheEndIsReported) {
  ScratchDir dir;
  Children children;
  const std::string out = dir.path + "/out";
  const std::string in = dir.path + "/in";
  FILE* f = fopen(in.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("both streams\n", f);
  fclose(f);
  int fd = open(in.c_str(), O_RDONLY);
  pid_t cat = children.spawn(kCat, fd, out);
  close(fd);
  ASSERT_GT(cat, 0);
  EXPECT_EQ(children.awaitExit(cat, 3000), 0);
  EXPECT_EQ(awaitText(out, "both streams\n", 1000), "both streams\n");

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t killed = children.spawn(kCat, fds[0], out);
  ASSERT_GT(killed, 0);
  kill(killed, SIGTERM);
  EXPECT_EQ(children.awaitExit(killed, 3000), 128 + SIGTERM);
  close(fds[0]);
  close(fds[1]);

  EXPECT_EQ(children.spawn(dir.path + "/no-such-program", -1, out), -1);
}

}  // namespace
