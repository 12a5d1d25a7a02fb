// The channels under attack, with the real programs on the system's ports:
// the example control program on the simulated arm with this test as its
// console and logger, and the console itself with the sample source and the
// logger. No peer may slow the servo loop, deafen a channel, or turn one
// typed line into two commands.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "network/KaProtocol.h"
#include "support/Peer.h"
#include "support/Processes.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ::testing::HasSubstr;
using ::testing::Not;

double wallNow() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

int occurrences(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

void frame(Bytes& to, int type, const std::string& payload) {
  int size = 4 + static_cast<int>(payload.size());
  to.push_back(static_cast<unsigned char>(size >> 8));
  to.push_back(static_cast<unsigned char>(size));
  to.push_back(static_cast<unsigned char>(type >> 8));
  to.push_back(static_cast<unsigned char>(type));
  to.insert(to.end(), payload.begin(), payload.end());
}

// Writes every byte, waiting while the peer's window is closed (at most ms).
bool sendAll(int fd, const Bytes& bytes, int ms = 20000) {
  size_t done = 0;
  const double end = wallNow() + ms / 1000.0;
  while (done < bytes.size() && wallNow() < end) {
    struct pollfd p = {fd, POLLOUT, 0};
    poll(&p, 1, 10);
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0)
      done += n;
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return false;
  }
  return done == bytes.size();
}

// Bytes the system holds for the listener's side of connections on the
// local port, not yet read by the program (the receive queue in
// /proc/net/tcp); -1 when the table cannot be read.
long unread(int port) {
  FILE* f = fopen("/proc/net/tcp", "r");
  if (!f) return -1;
  char row[512];
  long total = 0;
  if (!fgets(row, sizeof(row), f)) total = -1;
  while (total >= 0 && fgets(row, sizeof(row), f)) {
    unsigned localPort = 0, state = 0;
    unsigned long tx = 0, rx = 0;
    if (sscanf(row, " %*d: %*x:%x %*x:%*x %x %lx:%lx", &localPort, &state, &tx, &rx) == 4 &&
        static_cast<int>(localPort) == port)
      total += static_cast<long>(rx);
  }
  fclose(f);
  return total;
}

// Waits until the program listening on the port has read everything sent to
// it (at most ms): 1 if it has.
int awaitReadAway(int port, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (unread(port) == 0) return 1;
    sleepMs(10);
  }
  return 0;
}

// Sends a header, then the same byte over and over as fast as the peer
// takes it, until stopped.
class Flood {
public:
  Flood(int fd, const Bytes& header, unsigned char fill) : fd_(fd), header_(header), fill_(fill) {}
  ~Flood() { stop(); }
  void start() {
    thread_ = std::thread([this]() {
      sendAll(fd_, header_);
      Bytes chunk(16384, fill_);
      while (!stop_) {
        struct pollfd p = {fd_, POLLOUT, 0};
        poll(&p, 1, 10);
        ssize_t n = send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
          sent_ += n;
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
          break;
      }
    });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long sent() const { return sent_; }
  // Waits until the peer has taken every byte sent (at most ms): 1 if it has.
  int awaitTaken(int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      int unsent = 0;
      if (ioctl(fd_, SIOCOUTQ, &unsent) == 0 && unsent == 0) return 1;
      sleepMs(10);
    }
    return 0;
  }

private:
  int fd_;
  Bytes header_;
  unsigned char fill_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
};

// ---- the control program on the simulated arm; this test is its console
// and its logger

class ControlProgram : public ::testing::Test {
protected:
  ScratchDir dir;
  Children children;
  pid_t servo = -1;
  Peer console;  // port 5100
  Peer logger;   // port 5300

  std::string log() { return dir.path + "/servo.log"; }

  void SetUp() override {
    ASSERT_FALSE(listening(testPorts().command()) || listening(testPorts().gather())) << "ports in use";
    // The loop's pace is what these tests measure; the runtime's own stall
    // limit is widened so that a loaded host's scheduling does not end the
    // program in the middle of a measurement.
    setenv("KA_SERVO_WATCHDOG_MS", "100", 1);
    servo = children.spawn(HOLD_PROGRAM, -1, log());
    unsetenv("KA_SERVO_WATCHDOG_MS");
    ASSERT_GT(servo, 0);
    ASSERT_EQ(console.connect(testPorts().command()), 1);
    ASSERT_EQ(logger.connect(testPorts().gather()), 1);
    ASSERT_THAT(awaitText(log(), "running at", 10000), HasSubstr("running at"));
  }

  void line(const std::string& text) { console.sendLine(text); }

  // The servo clock as the program's answer to "where" gives it, and the
  // wall clock when it was asked; NaN if no answer comes.
  void where(double& servoTime, double& wallTime) {
    int before = occurrences(readFile(log()), "holdAndMove: time ");
    wallTime = wallNow();
    line("where");
    servoTime = NAN;
    for (int waited = 0; waited < 5000; waited += 5, sleepMs(5)) {
      std::string s = readFile(log());
      if (occurrences(s, "holdAndMove: time ") > before) {
        sscanf(s.c_str() + s.rfind("holdAndMove: time "), "holdAndMove: time %lf", &servoTime);
        return;
      }
    }
  }

  void expectExitTaken() {
    line("exit");
    EXPECT_EQ(children.awaitExit(servo, 10000), 0) << readFile(log());
    std::string s = readFile(log());
    EXPECT_THAT(s, HasSubstr("holdAndMove: end"));
    EXPECT_THAT(s, Not(HasSubstr("too fast")));
    EXPECT_THAT(s, Not(HasSubstr("stalled")));
  }
};

struct FloodCase {
  const char* name;
  Bytes header;
  unsigned char fill;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

const FloodCase kFloods[] = {
    {"BehindASizeOfZero", {0x00, 0x00, 0x00, 0x02}, 0x00},
    {"BehindANegativeSize", {0xFF, 0xFE, 0x00, 0x02}, 0xFF},
};

// The loop's progress is measured over this much of the flood.
const double kFloodSeconds = 3.0;
// The servo clock keeps at least this share of the wall clock's pace. A
// flood that holds the tick (a reader that takes all it is sent) leaves the
// loop far behind, a jammed channel at no pace at all; a busy host takes
// some of it too (0.85 seen under two CPU hogs a core), which is no fault.
// How fast the loop goes under a flood is the benchmarks' to measure.
const double kLeastPace = 0.5;

// Holds the loop's pace over a flood (the servo clock read twice against the
// wall clock) to kLeastPace, and shows it; the flood must have reached the
// program for the figure to mean anything.
void expectPaceKept(const Flood& flood, double servo0, double wall0, double servo1, double wall1) {
  double pace = (servo1 - servo0) / (wall1 - wall0);
  ::testing::Test::RecordProperty("pace", std::to_string(pace));
  printf("servo clock over %.2f s of flood (%ld bytes): %.3f of the wall clock's pace\n", wall1 - wall0,
         flood.sent(), pace);
  EXPECT_GT(flood.sent(), 1000000) << "a flood reached the program";
  EXPECT_GE(pace, kLeastPace);
}

class FloodOnTheLoggerChannel : public ControlProgram, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodOnTheLoggerChannel, KeepsTheLoopAtItsRateAndTheConsoleServed) {
  Flood flood(logger.socket->socketFD(), GetParam().header, GetParam().fill);
  flood.start();
  sleepMs(300);
  double servo0, wall0, servo1, wall1;
  where(servo0, wall0);
  sleepMs(static_cast<int>(kFloodSeconds * 1000));
  where(servo1, wall1);
  flood.stop();
  ASSERT_FALSE(std::isnan(servo0) || std::isnan(servo1)) << readFile(log());
  expectPaceKept(flood, servo0, wall0, servo1, wall1);

  // Once the program has read the flood away, the logger's next request is
  // answered.
  ASSERT_TRUE(flood.awaitTaken() && awaitReadAway(testPorts().gather())) << "the flood was not read away";
  line("record 1 " + dir.path + "/after.mat");
  ASSERT_GE(logger.next(), 0) << readFile(log());
  ASSERT_EQ(logger.in->type(), KA_MSG_GATHER_ACTION);
  logger.request();
  ASSERT_GE(logger.next(), 0) << readFile(log());
  EXPECT_EQ(logger.in->type(), KA_MSG_GATHER_SAMPLE);
  EXPECT_EQ(occurrences(readFile(log()), "KaDataInput: ready() error"), 1) << "reported once, not per tick";
  expectExitTaken();
}

INSTANTIATE_TEST_SUITE_P(Attack, FloodOnTheLoggerChannel, ::testing::ValuesIn(kFloods),
                         [](const ::testing::TestParamInfo<FloodCase>& info) {
                           return std::string(info.param.name);
                         });

class FloodOnTheCommandChannel : public ControlProgram, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodOnTheCommandChannel, KeepsTheLoopAtItsRateAndTheChannelRecovers) {
  // A recording runs through the flood: its samples, asked for far ahead,
  // carry the servo clock out on the logger channel.
  line("record 30 " + dir.path + "/flood.mat");
  ASSERT_GE(logger.next(), 0) << readFile(log());
  ASSERT_EQ(logger.in->type(), KA_MSG_GATHER_ACTION);
  Bytes requests;
  for (int i = 0; i < 20000; i++) frame(requests, KA_MSG_GATHER_SAMPLE, "");
  ASSERT_TRUE(sendAll(logger.socket->socketFD(), requests));

  Flood flood(console.socket->socketFD(), GetParam().header, GetParam().fill);
  flood.start();
  const double begin = wallNow();
  double servo0 = NAN, wall0 = 0, servo1 = NAN, wall1 = 0;
  while (wallNow() - begin < 0.3 + kFloodSeconds) {
    if (logger.next(100) < 0 || logger.in->type() != KA_MSG_GATHER_SAMPLE) continue;
    float t = 0;
    logger.in->readFloat(&t, 1);
    double w = wallNow();
    if (w - begin < 0.3) continue;
    if (std::isnan(servo0)) servo0 = t, wall0 = w;
    servo1 = t, wall1 = w;
  }
  flood.stop();
  ASSERT_FALSE(std::isnan(servo0) || std::isnan(servo1)) << readFile(log());
  ASSERT_GT(wall1 - wall0, kFloodSeconds / 2) << "samples stopped coming\n" << readFile(log());
  expectPaceKept(flood, servo0, wall0, servo1, wall1);

  // Once the program has read the flood away, the next line is a command.
  ASSERT_TRUE(flood.awaitTaken() && awaitReadAway(testPorts().command())) << "the flood was not read away";
  double servoTime, wallTime;
  where(servoTime, wallTime);
  EXPECT_FALSE(std::isnan(servoTime)) << readFile(log());
  EXPECT_EQ(occurrences(readFile(log()), "KaDataInput: ready() error"), 1) << "reported once, not per tick";
  expectExitTaken();
}

INSTANTIATE_TEST_SUITE_P(Attack, FloodOnTheCommandChannel, ::testing::ValuesIn(kFloods),
                         [](const ::testing::TestParamInfo<FloodCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ControlProgram, AThousandLinesSentAtOnceAreAllServedInOrderAndTheExitAfterThemIsTaken) {
  // One send per line, as fast as the connection takes them: many small
  // segments, the way a burst of typed lines arrives.
  const int kLines = 1000;
  int fd = console.socket->socketFD();
  for (int i = 0; i < kLines; i++) {
    char head[16];
    snprintf(head, sizeof(head), "line %04d ", i);
    std::string text = head;
    text.resize(254, '.');
    Bytes one;
    frame(one, KA_MSG_COMMAND_LINE, text);
    ASSERT_TRUE(sendAll(fd, one)) << "line " << i;
  }
  Bytes exit;
  frame(exit, KA_MSG_COMMAND_LINE, "exit");
  ASSERT_TRUE(sendAll(fd, exit));

  std::string s;
  EXPECT_EQ(children.awaitExit(servo, 30000), 0)
      << ((s = readFile(log())).size() > 2000 ? s.substr(s.size() - 2000) : s);
  s = readFile(log());
  EXPECT_EQ(occurrences(s, "holdAndMove: <line "), kLines);
  int expected = 0;
  for (size_t at = s.find("holdAndMove: <line "); at != std::string::npos;
       at = s.find("holdAndMove: <line ", at + 1)) {
    int number = -1;
    sscanf(s.c_str() + at, "holdAndMove: <line %d", &number);
    ASSERT_EQ(number, expected) << "in order";
    ASSERT_EQ(s.compare(at + 14 + 254, 2, ">\n"), 0) << "line " << number << " whole";
    expected++;
  }
  EXPECT_THAT(s, HasSubstr("holdAndMove: <exit>\n"));
  EXPECT_THAT(s, HasSubstr("holdAndMove: end"));
}

// ---- the console with the sample source and the logger

TEST(Console, ALineTooLongForTheChannelNeverReachesTheControlProgramAsTwoCommands) {
  ASSERT_FALSE(listening(testPorts().command()) || listening(testPorts().console()) ||
               listening(testPorts().gather()))
      << "ports in use";
  ScratchDir dir;
  Children children;
  const std::string sourceLog = dir.path + "/source.log", gatherLog = dir.path + "/gather.log",
                    userLog = dir.path + "/user.log";
  pid_t source = children.spawn(SAMPLE_SOURCE_PROGRAM, -1, sourceLog);
  ASSERT_TRUE(awaitListening(testPorts().command()) && awaitListening(testPorts().gather()))
      << readFile(sourceLog);
  pid_t gather = children.spawn(GATHER_PROGRAM, -1, gatherLog);
  ASSERT_TRUE(awaitListening(testPorts().console())) << readFile(gatherLog);
  int terminal[2];
  ASSERT_EQ(pipe2(terminal, O_CLOEXEC), 0);
  pid_t user = children.spawn(USER_PROGRAM, terminal[0], userLog);
  close(terminal[0]);
  ASSERT_THAT(awaitText(sourceLog, "running at", 10000), HasSubstr("running at"));
  auto type = [&](const std::string& text) {
    ASSERT_EQ(write(terminal[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };

  // 259 characters whose last four, cut off, would be a command that ends
  // the session; 300 more, typed with backspaces back to 255 that fit.
  type(std::string(255, 'a') + "exit\n");
  type(std::string(300, 'b') + "\n");
  type(std::string(256, 'c') + "\b\n");
  type("hello\n");
  std::string s = awaitText(sourceLog, "<hello>");
  ASSERT_THAT(s, HasSubstr("sampleSource: <hello>\n"));
  EXPECT_THAT(s, HasSubstr("sampleSource: <" + std::string(255, 'c') + ">\n"));
  EXPECT_EQ(occurrences(s, "sampleSource: <"), 2) << s;
  EXPECT_EQ(occurrences(readFile(userLog), "error: line longer than 255 characters, not sent\n"), 2)
      << readFile(userLog);
  EXPECT_TRUE(children.alive(source) && children.alive(gather) && children.alive(user));

  type("exit\n");
  close(terminal[1]);
  EXPECT_EQ(children.awaitExit(user), 0);
  EXPECT_EQ(children.awaitExit(gather), 0);
  EXPECT_EQ(children.awaitExit(source), 0);
  EXPECT_THAT(readFile(sourceLog), HasSubstr("sampleSource: <exit>\n"));
}

}  // namespace
