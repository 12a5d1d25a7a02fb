// The logger (KaGatherLogger) over socketpairs: the test is both the console
// and the control program, so every message sequence runs with no port and
// no other process. The logger runs its loop in a thread of its own; its
// standard output goes to a file the cases read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KaGatherLogger.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaSocket.h"
#include "support/FileSizeLimit.h"
#include "support/MatFileReading.h"
#include "support/Processes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One end of a socketpair with a reader and a writer on it.
struct End {
  std::unique_ptr<KaSocket> socket;
  std::unique_ptr<KaDataInput> in;
  std::unique_ptr<KaDataOutput> out;

  explicit End(int fd)
      : socket(new KaSocket(fd)),
        in(new KaDataInput(socket.get(), KA_MSG_CAPACITY)),
        out(new KaDataOutput(socket.get(), KA_MSG_CAPACITY)) {}
};

// The logger between a console and a control program played by the test.
class LoggerOverPairs {
public:
  explicit LoggerOverPairs(const std::string& outPath) : outPath_(outPath) {
    int console[2], servo[2];
    ok_ = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, console) == 0 &&
          socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, servo) == 0;
    if (!ok_) return;
    loggerConsole_.reset(new KaSocket(console[0]));
    loggerServo_.reset(new KaSocket(servo[0]));
    console_.reset(new End(console[1]));
    servo_.reset(new End(servo[1]));
    logger_.reset(new KaGatherLogger);
  }

  ~LoggerOverPairs() { finish(); }

  int ok() const { return ok_; }

  // attach() and run() in a thread, the logger's output going to outPath.
  void start() {
    fflush(stdout);
    savedStdout_ = dup(1);
    int fd = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, 1);
    close(fd);
    logger_->attach(loggerConsole_.get(), loggerServo_.get());
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    running_ = 1;
    thread_ = std::thread([this, mask] {
      status_ = logger_->run(&stop_, &mask);
      running_ = 0;
    });
  }
  int running() const { return running_; }

  // Both peers stop sending (the logger then ends) and the logger is
  // waited for; its exit status, or -1 when it was not running.
  int finish() {
    if (!thread_.joinable()) return status_;
    shutdown(console_->socket->socketFD(), SHUT_WR);
    shutdown(servo_->socket->socketFD(), SHUT_WR);
    thread_.join();
    fflush(stdout);
    dup2(savedStdout_, 1);
    close(savedStdout_);
    logger_.reset();
    return status_;
  }

  std::string output() const { return readFile(outPath_); }

  // The control program's side.
  void startRecording(int count, const std::string& name) {
    int action = KA_ACTION_GATHER_START;
    servo_->out->writeInt(&action, 1);
    servo_->out->writeInt(&count, 1);
    servo_->out->writeChar(name.c_str(), static_cast<int>(name.size()) + 1);
    servo_->out->flush(KA_MSG_GATHER_ACTION);
  }
  void sample(const std::vector<float>& values) {
    servo_->out->writeFloat(values.data(), static_cast<int>(values.size()));
    servo_->out->flush(KA_MSG_GATHER_SAMPLE);
  }
  void servoMessage(int type, const std::vector<int>& ints) {
    servo_->out->writeInt(ints.data(), static_cast<int>(ints.size()));
    servo_->out->flush(type);
  }
  void servoBytes(const std::vector<unsigned char>& bytes) {
    ASSERT_EQ(write(servo_->socket->socketFD(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void servoGone() { servo_->socket->close(); }

  // The console's side.
  void consoleAction(int action) {
    console_->out->writeInt(&action, 1);
    console_->out->flush(KA_MSG_CONSOLE_ACTION);
  }

  // What the logger sent the control program so far.
  int requests() {
    pump();
    return requests_;
  }
  int saved() {
    pump();
    return saved_;
  }
  // Waits (up to 5 s) until the logger has sent n requests in all.
  int awaitRequests(int n) {
    for (long long end = monotonicMs() + 5000; requests() < n && monotonicMs() < end;) servo_->in->select(10);
    return requests_ >= n;
  }
  int awaitSaved(int n) {
    for (long long end = monotonicMs() + 5000; saved() < n && monotonicMs() < end;) servo_->in->select(10);
    return saved_ >= n;
  }

private:
  void pump() {
    while (servo_->socket->socketFD() >= 0 && servo_->in->ready() >= 0) {
      int action = 0;
      if (servo_->in->type() == KA_MSG_GATHER_SAMPLE) {
        requests_++;
      } else if (servo_->in->type() == KA_MSG_GATHER_ACTION && servo_->in->readInt(&action, 1) == 4 &&
                 action == KA_ACTION_GATHER_SAVED) {
        saved_++;
      } else {
        others_++;
      }
    }
  }

  std::string outPath_;
  int ok_ = 0;
  // The logger's ends outlive the logger: declared first, destroyed last.
  std::unique_ptr<KaSocket> loggerConsole_;
  std::unique_ptr<KaSocket> loggerServo_;
  std::unique_ptr<End> console_;
  std::unique_ptr<End> servo_;
  std::unique_ptr<KaGatherLogger> logger_;
  std::thread thread_;
  volatile sig_atomic_t stop_ = 0;
  std::atomic<int> status_{-1};
  std::atomic<int> running_{0};
  int savedStdout_ = -1;
  int requests_ = 0;
  int saved_ = 0;
  int others_ = 0;
};

int fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<float> row(int i, int width) {
  std::vector<float> v(width);
  for (int j = 0; j < width; j++) v[j] = static_cast<float>(i * 10 + j) + 0.25f;
  return v;
}

// Matrix "A" of a MAT-file (level 4, single precision, the only record):
// rows, columns, then its elements row after row; empty when the file is
// anything else.
std::vector<double> loadMatrixA(const std::string& file) {
  const std::vector<unsigned char> f = contents(file);
  int32_t head[5];
  if (f.size() < sizeof(head)) return {};
  memcpy(head, f.data(), sizeof(head));
  const int32_t type = head[0], rows = head[1], columns = head[2], imaginary = head[3], nameBytes = head[4];
  if (type != 10 || imaginary != 0 || nameBytes != 2 || rows < 0 || columns < 0) return {};
  if (f.size() != sizeof(head) + 2 + 4u * rows * columns || f[20] != 'A' || f[21] != 0) return {};
  std::vector<double> m = {static_cast<double>(rows), static_cast<double>(columns)};
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < columns; j++) {
      float v;
      memcpy(&v, f.data() + 22 + 4 * (j * rows + i), 4);  // column after column
      m.push_back(v);
    }
  return m;
}

// The matrix a recording of rows rows from row(first) on should read back as.
std::vector<double> expectedMatrix(int first, int rows, int width) {
  std::vector<double> m = {static_cast<double>(rows), static_cast<double>(width)};
  for (int i = first; i < first + rows; i++)
    for (float v : row(i, width)) m.push_back(v);
  return m;
}

class GatherLogger : public ::testing::Test {
protected:
  void SetUp() override {
    peers.reset(new LoggerOverPairs(dir.path + "/out.txt"));
    ASSERT_TRUE(peers->ok());
  }
  std::string path(const char* name) { return dir.path + "/" + name; }

  ScratchDir dir;
  std::unique_ptr<LoggerOverPairs> peers;
};

// --- Sequences of start, requests, samples and saved that end in a whole file

struct WholeCase {
  const char* what;
  int count;  // samples of the recording
  int width;  // floats in each
};

class GatherLoggerWhole : public GatherLogger, public ::testing::WithParamInterface<WholeCase> {};

// The logger asks for the samples (never more than kRequestsAhead at a time,
// never more than the recording has), stores each as a row, writes the file
// whole once the last has come and tells the control program it is saved.
TEST_P(GatherLoggerWhole, RequestsAheadStoresEveryRowAndSavesTheFileWhole) {
  const WholeCase c = GetParam();
  const std::string file = path("rec.mat");
  peers->start();
  peers->startRecording(c.count, file);
  const int ahead = c.count < KaGatherLogger::kRequestsAhead ? c.count : KaGatherLogger::kRequestsAhead;
  ASSERT_TRUE(peers->awaitRequests(ahead));
  // A logger asking past its window would have done so by now.
  sleepMs(50);
  EXPECT_EQ(peers->requests(), ahead);
  for (int i = 0; i < c.count; i++) {
    ASSERT_TRUE(peers->awaitRequests(i + 1));
    peers->sample(row(i, c.width));
  }
  ASSERT_TRUE(peers->awaitSaved(1));
  EXPECT_EQ(peers->requests(), c.count);
  EXPECT_EQ(peers->finish(), 0);
  EXPECT_EQ(loadMatrixA(file), expectedMatrix(0, c.count, c.width));
  EXPECT_THAT(peers->output(),
              HasSubstr("(" + std::to_string(c.count) + ") data are saved in <" + file + ">"));
  EXPECT_EQ(peers->saved(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sequences, GatherLoggerWhole,
                         ::testing::Values(WholeCase{"one sample", 1, 1},
                                           WholeCase{"within the requests ahead", 5, 7},
                                           WholeCase{"exactly the requests ahead", 64, 3},
                                           WholeCase{"past the requests ahead", 150, 13}),
                         [](const ::testing::TestParamInfo<WholeCase>& i) {
                           std::string n = i.param.what;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

// A sample the logger did not ask for, sent ahead, is stored all the same:
// a whole recording sent in one burst is saved whole.
TEST_F(GatherLogger, SamplesSentAheadOfTheRequestsAreStored) {
  const std::string file = path("burst.mat");
  peers->start();
  peers->startRecording(4, file);
  for (int i = 0; i < 4; i++) peers->sample(row(i, 2));
  ASSERT_TRUE(peers->awaitSaved(1));
  EXPECT_EQ(peers->finish(), 0);
  EXPECT_EQ(loadMatrixA(file), expectedMatrix(0, 4, 2));
}

// --- Recordings cut short, each saved with the rows that came

struct CutCase {
  const char* what;
  int how;  // 0: a new start, 1: the console's exit, 2: the control program goes
  const char* reason;
};

class GatherLoggerCut : public GatherLogger, public ::testing::WithParamInterface<CutCase> {};

TEST_P(GatherLoggerCut, SavesTheRowsThatCameWithTheReason) {
  const CutCase c = GetParam();
  const std::string file = path("cut.mat");
  const std::string next = path("next.mat");
  const int count = 70;  // past the requests ahead: each sample stored asks for one more
  peers->start();
  peers->startRecording(count, file);
  ASSERT_TRUE(peers->awaitRequests(64));
  for (int i = 0; i < 3; i++) peers->sample(row(i, 4));
  // The three are stored once their three requests have come.
  ASSERT_TRUE(peers->awaitRequests(67));
  if (c.how == 0) {
    peers->startRecording(2, next);
    ASSERT_TRUE(peers->awaitRequests(69));
    peers->sample(row(5, 4));
    peers->sample(row(6, 4));
    ASSERT_TRUE(peers->awaitSaved(1));
  } else if (c.how == 1) {
    peers->consoleAction(KA_ACTION_EXIT);
  } else {
    peers->servoGone();
  }
  EXPECT_EQ(peers->finish(), 0);
  EXPECT_EQ(loadMatrixA(file), expectedMatrix(0, 3, 4));
  const std::string out = peers->output();
  EXPECT_THAT(out,
              HasSubstr("partial recording: (3 of 70) samples saved in <" + file + "> (" + c.reason + ")"));
  if (c.how == 0) {
    EXPECT_EQ(loadMatrixA(next), expectedMatrix(5, 2, 4));
  } else {
    EXPECT_EQ(peers->saved(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, GatherLoggerCut,
                         ::testing::Values(CutCase{"ANewStart", 0, "a new recording started"},
                                           CutCase{"TheConsolesExit", 1, "the console ended the session"},
                                           CutCase{"ThePeerVanishes", 2, "the control program has gone"}),
                         [](const ::testing::TestParamInfo<CutCase>& i) {
                           return std::string(i.param.what);
                         });

// The control program gone, the logger still serves the console: it ends on
// the console's exit, not before.
TEST_F(GatherLogger, OutlivesTheControlProgramUntilTheConsoleEnds) {
  peers->start();
  peers->servoGone();
  // A logger ending with the control program would have ended by now.
  sleepMs(50);
  EXPECT_TRUE(peers->running());
  peers->consoleAction(KA_ACTION_EXIT);
  EXPECT_EQ(peers->finish(), 0);
  EXPECT_THAT(peers->output(), Not(HasSubstr("neither the control program nor the console")));
}

TEST_F(GatherLogger, EndsOnceNeitherPeerCanSend) {
  peers->start();
  EXPECT_EQ(peers->finish(), 0);
  EXPECT_THAT(peers->output(), HasSubstr("neither the control program nor the console can send anything"));
}

// --- Messages the logger cannot use are reported and skipped; a recording
// that follows is saved whole

TEST_F(GatherLogger, SkipsMalformedAndUnknownMessagesAndRecordsWhatFollows) {
  const std::string file = path("after.mat");
  peers->start();
  // A size field past any reader's capacity: the message is dropped as its
  // bytes arrive.
  std::vector<unsigned char> big(1100, 0x5a);
  big[0] = 1100 >> 8;
  big[1] = 1100 & 0xff;
  big[2] = 0;
  big[3] = KA_MSG_GATHER_SAMPLE;
  peers->servoBytes(big);
  peers->servoMessage(9, {1});                                             // a type no one sends
  peers->servoMessage(KA_MSG_GATHER_ACTION, {7});                          // an action no one sends
  peers->servoMessage(KA_MSG_GATHER_ACTION, {KA_ACTION_GATHER_START, 0});  // a start of no samples
  peers->sample(row(0, 3));                                                // a sample with no recording
  peers->consoleAction(99);                                                // an unknown console action
  peers->startRecording(2, file);
  ASSERT_TRUE(peers->awaitRequests(2));
  peers->sample(row(1, 3));
  peers->sample(row(2, 3));
  ASSERT_TRUE(peers->awaitSaved(1));
  EXPECT_EQ(peers->requests(), 2);
  EXPECT_EQ(peers->finish(), 0);
  EXPECT_EQ(loadMatrixA(file), expectedMatrix(1, 2, 3));
  const std::string out = peers->output();
  EXPECT_THAT(out, HasSubstr("unknown type"));
  EXPECT_THAT(out, HasSubstr("unknown action"));
  EXPECT_THAT(out, HasSubstr("error: no samples to gather (0)"));
  EXPECT_THAT(out, HasSubstr("error: file not open"));
}

// A sample of another width, or no row of floats at all, is not stored;
// once every sample asked for has come, the recording ends with the rows it
// has.
TEST_F(GatherLogger, ASampleOfAnotherWidthIsNotStored) {
  const std::string file = path("widths.mat");
  peers->start();
  peers->startRecording(4, file);
  ASSERT_TRUE(peers->awaitRequests(4));
  peers->sample(row(0, 4));
  peers->sample(row(1, 5));
  peers->servoBytes({0, 4 + 6, 0, KA_MSG_GATHER_SAMPLE, 1, 2, 3, 4, 5, 6});
  peers->sample(row(3, 4));
  EXPECT_EQ(peers->finish(), 0);
  EXPECT_EQ(peers->saved(), 0);
  std::vector<double> want = expectedMatrix(0, 1, 4);
  for (float v : row(3, 4)) want.push_back(v);
  want[0] = 2;
  EXPECT_EQ(loadMatrixA(file), want);
  EXPECT_THAT(peers->output(), HasSubstr("a sample of 6 bytes is no row of floats"));
  EXPECT_THAT(peers->output(), HasSubstr("partial recording: (2 of 4) samples saved in <" + file +
                                         "> (samples of another width were not stored)"));
}

// --- Files that cannot be written

// A file that cannot be created is refused at the start: nothing is asked
// for, and the logger goes on to the next recording.
TEST_F(GatherLogger, RefusesAFileThatCannotBeCreatedAndTakesTheNextRecording) {
  const std::string file = path("ok.mat");
  peers->start();
  peers->startRecording(3, path("no-such-dir/x.mat"));
  peers->startRecording(1, file);
  ASSERT_TRUE(peers->awaitRequests(1));
  peers->sample(row(0, 2));
  ASSERT_TRUE(peers->awaitSaved(1));
  EXPECT_EQ(peers->requests(), 1);
  EXPECT_EQ(peers->finish(), 0);
  EXPECT_EQ(loadMatrixA(file), expectedMatrix(0, 1, 2));
  EXPECT_FALSE(fileExists(path("no-such-dir/x.mat")));
}

// A file that cannot be written whole (its writes fail past a size limit)
// leaves nothing under its name, is not reported saved, and makes the
// logger's status 1.
TEST_F(GatherLogger, AFileThatCannotBeWrittenLeavesNothingAndStatusOne) {
  const std::string file = path("big.mat");
  const std::string out = path("limited.txt");
  int status = 0;
  ASSERT_TRUE(runUnderFileSizeLimit(
      4096, path("limited.err"),
      [&]() {
        LoggerOverPairs limited(out);
        if (!limited.ok()) return 10;
        limited.start();
        limited.startRecording(100, file);
        if (!limited.awaitRequests(64)) return 11;
        for (int i = 0; i < 100; i++) {
          if (!limited.awaitRequests(i + 1)) return 12;
          limited.sample(row(i, 13));
        }
        // The save is over (failed) once the logger ends on the peers' going.
        int code = limited.finish();
        if (limited.saved() != 0) return 13;
        return code;
      },
      &status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(fileExists(file));
  EXPECT_THAT(readFile(out), HasSubstr("error: recording not saved"));
}

}  // namespace
