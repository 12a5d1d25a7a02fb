// The logger and the console as processes, on the system's ports, with this
// test in the place of the control program (and, for the logger alone, of
// the console too).

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaServerSocket.h"
#include "network/KaSocket.h"
#include "support/Peer.h"
#include "support/Processes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Value j of sample i as the test sends it.
float sampleValue(int i, int j) { return 10.0f * i + j + 0.25f; }

// Loads "A" from a MAT-file with scipy: rows, columns, then the elements row
// after row.
std::vector<double> loadWithScipy(const std::string& file) {
  std::string cmd =
      "/usr/bin/python3 -c \"import sys, scipy.io; A = scipy.io.loadmat(sys.argv[1])['A']; "
      "print(A.shape[0], A.shape[1], *[repr(float(v)) for v in A.flatten()])\" " + file + " 2>&1";
  std::vector<double> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  double v;
  while (fscanf(p, "%lf", &v) == 1) out.push_back(v);
  pclose(p);
  return out;
}

// The control program's end of the gather channel, as this test plays it.
class ServoEnd : public Peer {
public:
  void start(int count, const std::string& file) {
    int action = KA_ACTION_GATHER_START;
    out->writeInt(&action, 1);
    out->writeInt(&count, 1);
    out->writeChar(file.c_str(), static_cast<int>(file.size()) + 1);
    out->flush(KA_MSG_GATHER_ACTION);
  }
  void sample(int i, int floats = KA_GATHER_SAMPLE_FLOATS) {
    std::vector<float> v(floats);
    for (int j = 0; j < floats; j++) v[j] = sampleValue(i, j);
    out->writeFloat(v.data(), floats);
    out->flush(KA_MSG_GATHER_SAMPLE);
  }
  // Type of the next message from the logger within ms, or -1.
  int next(int ms = 3000) { return Peer::next(ms) >= 0 ? in->type() : -1; }
  int nextIsRequest() { return next() == KA_MSG_GATHER_SAMPLE; }
  int nextIsSaved() {
    if (next() != KA_MSG_GATHER_ACTION) return 0;
    int action = 0;
    in->readInt(&action, 1);
    return action == KA_ACTION_GATHER_SAVED;
  }
};

// ---- the whole session: control program (this test), gather and user

class ConsoleSession : public ::testing::TestWithParam<const char*> {};

TEST_P(ConsoleSession, RecordsThreeSamplesAsRowsAndEndsBothPrograms) {
  const std::string ending = GetParam();
  ScratchDir dir;
  Children children;
  KaServerSocket serverUser(KA_PORT_COMMAND);
  KaServerSocket serverGather(KA_PORT_GATHER);
  ASSERT_EQ(serverUser.flag(), 1) << "port 5100 busy";
  ASSERT_EQ(serverGather.flag(), 1) << "port 5300 busy";

  pid_t gather = children.spawn(GATHER_PROGRAM, -1, dir.path + "/gather.out");
  ASSERT_GT(gather, 0);
  ASSERT_TRUE(awaitListening(KA_PORT_CONSOLE)) << readFile(dir.path + "/gather.out");
  int terminal[2];
  ASSERT_EQ(pipe2(terminal, O_CLOEXEC), 0);
  pid_t user = children.spawn(USER_PROGRAM, terminal[0], dir.path + "/user.out");
  close(terminal[0]);
  ASSERT_GT(user, 0);
  FILE* typed = fdopen(terminal[1], "w");
  setvbuf(typed, nullptr, _IONBF, 0);

  KaSocket* command = acceptWithin(serverUser);
  ASSERT_NE(command, nullptr) << readFile(dir.path + "/user.out");
  ServoEnd servo;
  KaSocket* g = acceptWithin(serverGather);
  ASSERT_NE(g, nullptr) << readFile(dir.path + "/gather.out");
  servo.attach(g);
  Peer console;
  console.attach(command);
  auto nextLine = [&]() {
    int n = console.next();
    if (n < 0) return std::string("<nothing>");
    if (console.in->type() != KA_MSG_COMMAND_LINE) return std::string("<type ") + std::to_string(console.in->type()) + ">";
    std::string s(n, '\0');
    console.in->readChar(&s[0], n);
    return s;
  };

  // Lines: backspace, an empty line, one longer than a line holds.
  const std::string x255(255, 'x'), y45(45, 'y');
  fprintf(typed, "abc\bd\n\n%s%s\n\bq\n", x255.c_str(), y45.c_str());
  EXPECT_EQ(nextLine(), "abd");
  EXPECT_EQ(nextLine(), x255);
  EXPECT_EQ(nextLine(), y45);
  EXPECT_EQ(nextLine(), "\bq") << "a backspace with nothing before it is kept";

  // A recording of three samples.
  const std::string file = dir.path + "/three.mat";
  servo.start(3, file);
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(servo.nextIsRequest()) << "request for sample " << i;
    servo.sample(i);
  }
  EXPECT_TRUE(servo.nextIsSaved());
  EXPECT_EQ(servo.next(200), -1) << "no request after the last sample";

  if (ending == "ExitLine")
    fprintf(typed, "exit\n");
  fclose(typed);
  EXPECT_EQ(nextLine(), "exit");
  EXPECT_EQ(children.awaitExit(gather), 0);
  EXPECT_EQ(children.awaitExit(user), 0);

  std::string userOut = readFile(dir.path + "/user.out");
  EXPECT_THAT(userOut, HasSubstr("start: User\n"));
  EXPECT_THAT(userOut, HasSubstr("\npuma: 1> \npuma: 2> \npuma: 2> \npuma: 3> \npuma: 4> \npuma: 5> "));
  EXPECT_THAT(userOut, Not(HasSubstr("puma: 6>")));
  std::string gatherOut = readFile(dir.path + "/gather.out");
  EXPECT_THAT(gatherOut, HasSubstr("start: Gather\n"));
  EXPECT_THAT(gatherOut, HasSubstr("\n\n<" + file + ">: is the output file!\n\n"));
  EXPECT_THAT(gatherOut, HasSubstr("\n\n(3) data are saved in <" + file + ">\n\n"));

  std::vector<double> a = loadWithScipy(file);
  ASSERT_EQ(a.size(), 2u + 3 * 13) << "scipy could not load " << file;
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(a[1], 13);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 13; j++) EXPECT_EQ(a[2 + i * 13 + j], sampleValue(i, j)) << "row " << i << " column " << j;
}

INSTANTIATE_TEST_SUITE_P(EndedBy, ConsoleSession, ::testing::Values("ExitLine", "EndOfInput"));

// ---- gather alone: this test is both its console and its control program

class GatherAlone : public ::testing::Test {
protected:
  ScratchDir dir;
  Children children;
  KaServerSocket serverGather{KA_PORT_GATHER};
  KaSocket* console = nullptr;
  KaDataOutput* toGather = nullptr;
  ServoEnd servo;
  pid_t gather = -1;

  void SetUp() override {
    ASSERT_EQ(serverGather.flag(), 1) << "port 5300 busy";
    gather = children.spawn(GATHER_PROGRAM, -1, output());
    ASSERT_GT(gather, 0);
    ASSERT_TRUE(awaitListening(KA_PORT_CONSOLE)) << readFile(output());
    console = new KaSocket(KA_PROTOCOL_HOST, KA_PORT_CONSOLE);
    toGather = new KaDataOutput(console, KA_MSG_CAPACITY);
    KaSocket* s = acceptWithin(serverGather);
    ASSERT_NE(s, nullptr) << readFile(output());
    servo.attach(s);
    ASSERT_THAT(awaitText(output(), "start: Gather\n"), HasSubstr("start: Gather\n"));
  }
  void TearDown() override {
    delete toGather;
    delete console;
  }

  std::string output() { return dir.path + "/gather.out"; }
  void consoleSends(int type, int action) {
    toGather->writeInt(&action, 1);
    toGather->flush(type);
  }
  // Ends gather through its console; its exit status.
  int exitGather() {
    consoleSends(KA_MSG_CONSOLE_ACTION, KA_ACTION_EXIT);
    return children.awaitExit(gather);
  }
};

struct RefusedStart {
  const char* name;
  bool sendsStart;
  int count;
  std::string file;           // under the scratch directory
  const char* report;
  bool createsFile;
};

void PrintTo(const RefusedStart& c, std::ostream* os) { *os << c.name; }

class GatherRefusedStart : public GatherAlone, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(GatherRefusedStart, IsReportedAndLaterSamplesAreRejectedUnanswered) {
  const RefusedStart& c = GetParam();
  const std::string file = dir.path + "/" + c.file;
  if (c.sendsStart) servo.start(c.count, file);
  servo.sample(0);
  std::string out = awaitText(output(), "error: file not open\n");
  EXPECT_THAT(out, HasSubstr(c.report));
  EXPECT_THAT(out, HasSubstr("error: file not open\n"));
  EXPECT_THAT(out, Not(HasSubstr("is the output file")));
  EXPECT_EQ(servo.next(200), -1) << "nothing is requested";
  EXPECT_EQ(access(file.c_str(), F_OK) == 0, c.createsFile);
  EXPECT_EQ(exitGather(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Gather, GatherRefusedStart,
    ::testing::Values(
        RefusedStart{"SampleBeforeAnyStart", false, 1, "never.mat", "error: file not open\n", false},
        RefusedStart{"CountZero", true, 0, "zero.mat", "error: no samples to gather (0)\n", true},
        RefusedStart{"CountNegative", true, -4, "negative.mat", "error: no samples to gather (-4)\n", true},
        RefusedStart{"NameLongerThan255", true, 3, std::string(300, 'n'), "error: output file name longer than 255 characters\n", false},
        RefusedStart{"FileThatCannotBeOpened", true, 3, "no/such/dir.mat", "unable to open outfile ", false}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return std::string(info.param.name); });

TEST_F(GatherAlone, UnknownTypesAndActionsOnBothChannelsAreReported) {
  consoleSends(2, KA_ACTION_EXIT);
  consoleSends(KA_MSG_CONSOLE_ACTION, 7);
  servo.out->flush(9);
  int action = 1;
  servo.out->writeInt(&action, 1);
  servo.out->flush(KA_MSG_GATHER_ACTION);
  auto occurrences = [](const std::string& s, const std::string& text) {
    int n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) n++;
    return n;
  };
  std::string out;
  for (int waited = 0; waited < 3000 && occurrences(out, "\n") < 5; waited += 10, sleepMs(10)) out = readFile(output());
  EXPECT_EQ(occurrences(out, "unknown type\n"), 2) << out;
  EXPECT_EQ(occurrences(out, "unknown action\n"), 2) << out;
  EXPECT_TRUE(children.alive(gather)) << "a console message of another type is no exit";
  EXPECT_EQ(exitGather(), 0);
}

TEST_F(GatherAlone, ExitDuringARecordingClosesTheFileUnsaved) {
  const std::string file = dir.path + "/unfinished.mat";
  servo.start(3, file);
  ASSERT_TRUE(servo.nextIsRequest());
  servo.sample(0);
  ASSERT_TRUE(servo.nextIsRequest());
  EXPECT_EQ(exitGather(), 0);
  EXPECT_EQ(readFile(file).size(), 0u);
}

TEST_F(GatherAlone, ANewStartDiscardsTheUnfinishedRecordingAndShortOrLongSamplesFitTheirRow) {
  const std::string first = dir.path + "/first.mat", second = dir.path + "/second.mat";
  servo.start(3, first);
  ASSERT_TRUE(servo.nextIsRequest());
  servo.sample(0);
  ASSERT_TRUE(servo.nextIsRequest());
  servo.start(2, second);
  ASSERT_TRUE(servo.nextIsRequest());
  servo.sample(5, 2);    // two floats: the rest of the row is zero
  ASSERT_TRUE(servo.nextIsRequest());
  servo.sample(6, 20);   // twenty floats: the first thirteen count
  ASSERT_TRUE(servo.nextIsSaved());
  EXPECT_EQ(readFile(first).size(), 0u);
  EXPECT_THAT(readFile(output()), HasSubstr("(2) data are saved in <" + second + ">"));

  std::vector<double> a = loadWithScipy(second);
  ASSERT_EQ(a.size(), 2u + 2 * 13);
  EXPECT_EQ(a[0], 2);
  EXPECT_EQ(a[1], 13);
  for (int j = 0; j < 13; j++) {
    EXPECT_EQ(a[2 + j], j < 2 ? sampleValue(5, j) : 0.0f) << "column " << j;
    EXPECT_EQ(a[2 + 13 + j], sampleValue(6, j)) << "column " << j;
  }
  EXPECT_EQ(exitGather(), 0);
}

TEST_F(GatherAlone, ASampleArrivingInPiecesIsTakenOnceWhole) {
  const std::string file = dir.path + "/pieces.mat";
  servo.start(1, file);
  ASSERT_TRUE(servo.nextIsRequest());
  unsigned char message[4 + 4 * KA_GATHER_SAMPLE_FLOATS] = {0, sizeof(message), 0, KA_MSG_GATHER_SAMPLE};
  const int cuts[] = {0, 1, 6, 30, static_cast<int>(sizeof(message))};
  for (int k = 0; k + 1 < 5; k++) {
    send(servo.socket->socketFD(), message + cuts[k], cuts[k + 1] - cuts[k], MSG_NOSIGNAL);
    sleepMs(30);
  }
  EXPECT_TRUE(servo.nextIsSaved());
  EXPECT_THAT(readFile(output()), HasSubstr("(1) data are saved in <" + file + ">"));
  EXPECT_EQ(exitGather(), 0);
}

TEST_F(GatherAlone, ABrokenHeaderOnTheGatherChannelIsReportedAndTheChannelRecovers) {
  const unsigned char junk[] = {0x00, 0x01, 0xFF};
  send(servo.socket->socketFD(), junk, sizeof(junk), MSG_NOSIGNAL);
  EXPECT_THAT(awaitText(output(), "KaDataInput: ready() error"), HasSubstr("KaDataInput: ready() error"));
  sleepMs(50);
  const std::string file = dir.path + "/after.mat";
  servo.start(1, file);
  ASSERT_TRUE(servo.nextIsRequest());
  servo.sample(0);
  EXPECT_TRUE(servo.nextIsSaved());
  EXPECT_EQ(exitGather(), 0);
}

}  // namespace

namespace {

// ---- the sample source in the place of the control program, as the main job runs it

TEST(SampleSourceSession, RecordsTimeStampedSamplesAndAllThreeProgramsEnd) {
  ScratchDir dir;
  Children children;
  ASSERT_FALSE(listening(KA_PORT_COMMAND) || listening(KA_PORT_CONSOLE) || listening(KA_PORT_GATHER));
  pid_t source = children.spawn(SAMPLE_SOURCE_PROGRAM, -1, dir.path + "/source.out");
  ASSERT_TRUE(awaitListening(KA_PORT_COMMAND) && awaitListening(KA_PORT_GATHER));
  pid_t gather = children.spawn(GATHER_PROGRAM, -1, dir.path + "/gather.out");
  ASSERT_TRUE(awaitListening(KA_PORT_CONSOLE));
  int terminal[2];
  ASSERT_EQ(pipe2(terminal, O_CLOEXEC), 0);
  pid_t user = children.spawn(USER_PROGRAM, terminal[0], dir.path + "/user.out");
  close(terminal[0]);

  const std::string file = dir.path + "/source.mat";
  const std::string command = "record 3 " + file + "\n";
  ASSERT_EQ(write(terminal[1], command.data(), command.size()), static_cast<ssize_t>(command.size()));
  EXPECT_THAT(awaitText(dir.path + "/gather.out", "data are saved"), HasSubstr("(3) data are saved in <" + file + ">"));
  EXPECT_THAT(awaitText(dir.path + "/source.out", "gather done!"), HasSubstr("sampleSource: gather done!\n"));
  ASSERT_EQ(write(terminal[1], "exit\n", 5), 5);
  close(terminal[1]);
  EXPECT_EQ(children.awaitExit(user), 0);
  EXPECT_EQ(children.awaitExit(gather), 0);
  EXPECT_EQ(children.awaitExit(source), 0);

  std::vector<double> a = loadWithScipy(file);
  ASSERT_EQ(a.size(), 2u + 3 * 13);
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(a[1], 13);
  EXPECT_LT(a[2], a[2 + 13]) << "the first column is the time of each sample";
  EXPECT_LT(a[2 + 13], a[2 + 26]);
}

}  // namespace
