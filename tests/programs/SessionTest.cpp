// The logger and the console as processes, on the system's ports, with this
// test in the place of the control program (and, for the logger alone, of
// the console too).

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaServerSocket.h"
#include "network/KaSocket.h"
#include "support/MatFileReading.h"
#include "support/Peer.h"
#include "support/Processes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Value j of sample i as the test sends it.
float sampleValue(int i, int j) { return 10.0f * i + j + 0.25f; }

// Files of a directory whose name begins with a dot: temporary files a
// save left behind.
std::vector<std::string> hiddenFiles(const std::string& dir) {
  std::vector<std::string> names;
  // The -A option leaves out "." and "..", which would otherwise make every directory look as if a
  // save had left something behind.
  std::string cmd = "ls -A '" + dir + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[1024];
  // The names keep their newline, which does no harm as callers just ask whether the list is
  // empty. A directory that cannot be listed also gives an empty list.
  while (fgets(line, sizeof(line), p))
    if (line[0] == '.') names.push_back(line);
  pclose(p);
  return names;
}

// Returns void because ASSERT_NE needs it; a failure ends this function alone, and the calling
// test runs on.
void writeFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  fputs(text.c_str(), f);
  fclose(f);
}

const char kEarlier[] = "an earlier recording\n";

// The control program's end of the gather channel, as this test plays it.
class ServoEnd : public Peer {
public:
  // The logger reads the fields in this order: action, sample count, file name with its closing
  // null. The writes collect in the output and flush() sends them as one message of the given
  // type.
  void start(int count, const std::string& file) {
    int action = KA_ACTION_GATHER_START;
    out->writeInt(&action, 1);
    out->writeInt(&count, 1);
    out->writeChar(file.c_str(), static_cast<int>(file.size()) + 1);
    out->flush(KA_MSG_GATHER_ACTION);
  }
  // A width other than the default lets a test send rows that do not fit the recording. The value
  // tells row and column: sample 2, column 3 is 20 + 3 + 0.25 = 23.25.
  void sample(int i, int floats = KA_GATHER_SAMPLE_FLOATS) {
    std::vector<float> v(floats);
    for (int j = 0; j < floats; j++) v[j] = sampleValue(i, j);
    out->writeFloat(v.data(), floats);
    out->flush(KA_MSG_GATHER_SAMPLE);
  }
  // Type of the next message from the logger within ms, or -1.
  int next(int ms = 3000) { return Peer::next(ms) >= 0 ? in->type() : -1; }
  // Requests carry the same message type as the samples that answer them. The message is taken off
  // the channel even when it is of another type, so a test cannot look at it again.
  int nextIsRequest() { return next() == KA_MSG_GATHER_SAMPLE; }
  // The type alone is not enough, as other actions share it; the action has to be read from the
  // message too.
  int nextIsSaved(int ms = 3000) {
    if (next(ms) != KA_MSG_GATHER_ACTION) return 0;
    int action = 0;
    in->readInt(&action, 1);
    return action == KA_ACTION_GATHER_SAVED;
  }
  // Answers every request until count samples went (numbered from first)
  // or none comes within 3 s; the samples sent.
  int answer(int count, int first = 0, int floats = KA_GATHER_SAMPLE_FLOATS) {
    int sent = 0;
    while (sent < count && nextIsRequest()) sample(first + sent++, floats);
    // Less than count means that a wait ran out or that another kind of message came, which is
    // then used up.
    return sent;
  }
  // The control program goes away.
  void hangUp() { shutdown(socket->socketFD(), SHUT_RDWR); }
};

// ---- the whole session: control program (this test), gather and user

class ConsoleSession : public ::testing::TestWithParam<const char*> {};

TEST_P(ConsoleSession, RecordsThreeSamplesAsRowsAndEndsBothPrograms) {
  const std::string ending = GetParam();
  ScratchDir dir;
  Children children;
  // Both sockets must be listening before the programs start, because gather and user connect to
  // them.
  KaServerSocket serverUser(testPorts().command());
  KaServerSocket serverGather(testPorts().gather());
  ASSERT_EQ(serverUser.flag(), 1) << "command port busy";
  ASSERT_EQ(serverGather.flag(), 1) << "gather port busy";

  pid_t gather = children.spawn(GATHER_PROGRAM, -1, dir.path + "/gather.out");
  ASSERT_GT(gather, 0);
  // gather has to be up on the console port before user is started.
  ASSERT_TRUE(awaitListening(testPorts().console())) << readFile(dir.path + "/gather.out");
  int terminal[2];
  // O_CLOEXEC keeps the write end from living on in the programs started here. A copy held by user
  // itself would keep the pipe open after fclose(typed), and the end of input would never come.
  ASSERT_EQ(pipe2(terminal, O_CLOEXEC), 0);
  pid_t user = children.spawn(USER_PROGRAM, terminal[0], dir.path + "/user.out");
  close(terminal[0]);
  ASSERT_GT(user, 0);
  FILE* typed = fdopen(terminal[1], "w");
  // Without a buffer, what is typed reaches user at once instead of waiting for fclose().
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
    if (console.in->type() != KA_MSG_COMMAND_LINE)
      return std::string("<type ") + std::to_string(console.in->type()) + ">";
    std::string s(n, '\0');
    console.in->readChar(&s[0], n);
    return s;
  };

  // Lines: backspace, an empty line, one that just fits, one longer than a
  // line holds (refused whole: nothing of it is sent).
  const std::string x255(255, 'x'), y45(45, 'y');
  // Five lines are typed and three messages are expected: "abc", backspace, "d" becomes "abd", the
  // empty line sends nothing, 255 characters fit, and 255 + 45 = 300 are refused.
  fprintf(typed, "abc\bd\n\n%s\n%s%s\n\bq\n", x255.c_str(), x255.c_str(), y45.c_str());
  EXPECT_EQ(nextLine(), "abd");
  EXPECT_EQ(nextLine(), x255);
  EXPECT_EQ(nextLine(), "\bq") << "a backspace with nothing before it is kept";

  // A recording of three samples.
  const std::string file = dir.path + "/three.mat";
  servo.start(3, file);
  // Waiting for a request before each sample keeps to the protocol: the logger asks, the control
  // program answers.
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(servo.nextIsRequest()) << "request for sample " << i;
    servo.sample(i);
  }
  EXPECT_TRUE(servo.nextIsSaved());
  EXPECT_EQ(servo.next(200), -1) << "no request after the last sample";

  // In the other case nothing is typed, and closing the pipe must make user send "exit" by itself.
  // From here on both cases expect the same.
  if (ending == "ExitLine") fprintf(typed, "exit\n");
  fclose(typed);
  EXPECT_EQ(nextLine(), "exit");
  EXPECT_EQ(children.awaitExit(gather), 0);
  EXPECT_EQ(children.awaitExit(user), 0);

  std::string userOut = readFile(dir.path + "/user.out");
  EXPECT_THAT(userOut, HasSubstr("start: User\n"));
  // The prompt number counts lines sent: it goes up after "abd", the 255 characters and the lone
  // backspace line, and stays at 2 after the empty line and at 3 after the refused one.
  EXPECT_THAT(userOut, HasSubstr("\npuma: 1> \npuma: 2> \npuma: 2> \npuma: 3> "
                                 "error: line longer than 255 characters, not sent\n\npuma: 3> \npuma: 4> "));
  // The exit line ends user without another prompt.
  EXPECT_THAT(userOut, Not(HasSubstr("puma: 5>")));
  std::string gatherOut = readFile(dir.path + "/gather.out");
  EXPECT_THAT(gatherOut, HasSubstr("start: Gather\n"));
  EXPECT_THAT(gatherOut, HasSubstr("\n\n<" + file + ">: is the output file!\n\n"));
  EXPECT_THAT(gatherOut, HasSubstr("\n\n(3) data are saved in <" + file + ">\n\n"));

  std::vector<double> a = loadWithScipy(file);
  // The vector holds the row count, the column count and then the elements row by row, here 2 + 39
  // = 41 numbers.
  ASSERT_EQ(a.size(), 2u + 3 * 13) << "scipy could not load " << file;
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(a[1], 13);
  // Exact comparison works because the quarter in the values has an exact float form. The last
  // element, row 2 and column 12, is at index 2 + 26 + 12 = 40 and must be 32.25.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 13; j++)
      EXPECT_EQ(a[2 + i * 13 + j], sampleValue(i, j)) << "row " << i << " column " << j;
}

INSTANTIATE_TEST_SUITE_P(EndedBy, ConsoleSession, ::testing::Values("ExitLine", "EndOfInput"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The parameter becomes part of the test's name, so it may hold just
                           // letters, digits and underscores.
                           return std::string(info.param);
                         });

// ---- gather alone: this test is both its console and its control program

class GatherAlone : public ::testing::Test {
protected:
  // Members are destroyed in reverse order, so the scratch directory outlasts the children object
  // whose programs write into it.
  ScratchDir dir;
  Children children;
  KaServerSocket serverGather{testPorts().gather()};
  // Null until SetUp() gets that far: TearDown() also runs after a failed SetUp(), and deleting
  // null does nothing.
  KaSocket* console = nullptr;
  KaDataOutput* toGather = nullptr;
  ServoEnd servo;
  pid_t gather = -1;

  // The order matters: the gather port listens before gather is started, the console connects once
  // gather listens, and then gather's own connection is accepted. Waiting for the start line means
  // that a test begins with both channels up and that line already in the output.
  void SetUp() override {
    ASSERT_EQ(serverGather.flag(), 1) << "gather port busy";
    gather = children.spawn(GATHER_PROGRAM, -1, output());
    ASSERT_GT(gather, 0);
    ASSERT_TRUE(awaitListening(testPorts().console())) << readFile(output());
    console = new KaSocket(KA_PROTOCOL_HOST, testPorts().console());
    toGather = new KaDataOutput(console, KA_MSG_CAPACITY);
    KaSocket* s = acceptWithin(serverGather);
    ASSERT_NE(s, nullptr) << readFile(output());
    servo.attach(s);
    ASSERT_THAT(awaitText(output(), "start: Gather\n"), HasSubstr("start: Gather\n"));
  }
  void TearDown() override {
    // The output writes to the console socket, so it goes first. A test that closes the console
    // early must set both pointers to null, or they would be deleted twice here.
    delete toGather;
    delete console;
  }

  std::string output() { return dir.path + "/gather.out"; }
  // Type and action are free, so that a test can also send pairs the logger does not know.
  void consoleSends(int type, int action) {
    toGather->writeInt(&action, 1);
    toGather->flush(type);
  }
  // Ends gather through its console; its exit status.
  int exitGather() {
    // Needs toGather, so it cannot be used once a test has closed the console.
    consoleSends(KA_MSG_CONSOLE_ACTION, KA_ACTION_EXIT);
    return children.awaitExit(gather);
  }
};

// What the asked name holds before a refused start.
enum Before { NOTHING, EARLIER_FILE, DIRECTORY };

// One case: what is sent, what stands under the name beforehand, and the text gather must print.
// With sendsStart false the count and the file are not sent at all.
struct RefusedStart {
  const char* name;
  bool sendsStart;
  int count;
  std::string file;  // under the scratch directory, unless absolute
  Before before;
  const char* report;
};

// Without this, googletest would print the raw bytes of the structure as the parameter.
void PrintTo(const RefusedStart& c, std::ostream* os) { *os << c.name; }

class GatherRefusedStart : public GatherAlone, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(GatherRefusedStart, IsReportedLeavesTheNameAsItWasAndLaterSamplesAreRejectedUnanswered) {
  const RefusedStart& c = GetParam();
  const std::string file = c.file[0] == '/' ? c.file : dir.path + "/" + c.file;
  if (c.before == EARLIER_FILE) writeFile(file, kEarlier);
  if (c.before == DIRECTORY) {
    ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
  }
  // Taken before the start is sent, to be compared with the state afterwards. A device such as
  // /dev/full exists here although the case creates nothing.
  struct stat was;
  const bool existed = stat(file.c_str(), &was) == 0;
  if (c.sendsStart) servo.start(c.count, file);
  // Also serves as a marker: messages on one channel are handled in order, so once this sample is
  // rejected the start before it has been dealt with.
  servo.sample(0);
  std::string out = awaitText(output(), "error: file not open\n");
  EXPECT_THAT(out, HasSubstr(c.report));
  EXPECT_THAT(out, HasSubstr("error: file not open\n"));
  EXPECT_THAT(out, Not(HasSubstr("is the output file")));
  EXPECT_EQ(servo.next(200), -1) << "nothing is requested";
  struct stat now;
  // A refused start must neither remove what was there nor create what was not.
  ASSERT_EQ(stat(file.c_str(), &now) == 0, existed);
  if (c.before == EARLIER_FILE) {
    EXPECT_EQ(readFile(file), kEarlier);
  }
  if (existed) {
    // The mode includes the kind of file, so a directory or device replaced by a plain file would
    // show here.
    EXPECT_EQ(now.st_mode, was.st_mode);
  }
  EXPECT_THAT(hiddenFiles(dir.path), ::testing::IsEmpty());
  // A refused start loses no samples, so the session still ends with status 0.
  EXPECT_EQ(exitGather(), 0);
}

// The /dev/full case can name its whole path in the report. The other unopenable names lie in a
// scratch directory known at run time, so those cases stop at the fixed text.
INSTANTIATE_TEST_SUITE_P(
    Gather, GatherRefusedStart,
    ::testing::Values(
        RefusedStart{"SampleBeforeAnyStart", false, 1, "never.mat", NOTHING, "error: file not open\n"},
        RefusedStart{"CountZero", true, 0, "zero.mat", EARLIER_FILE, "error: no samples to gather (0)\n"},
        RefusedStart{"CountNegative", true, -4, "negative.mat", EARLIER_FILE,
                     "error: no samples to gather (-4)\n"},
        RefusedStart{"NameLongerThan255", true, 3, std::string(300, 'n'), NOTHING,
                     "error: output file name longer than 255 characters\n"},
        RefusedStart{"FileThatCannotBeOpened", true, 3, "no/such/dir.mat", NOTHING,
                     "unable to open outfile "},
        RefusedStart{"ADirectory", true, 3, "adir", DIRECTORY, "unable to open outfile "},
        RefusedStart{"ADeviceThatTakesNoData", true, 3, "/dev/full", NOTHING,
                     "unable to open outfile /dev/full\n"}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return std::string(info.param.name); });

TEST_F(GatherAlone, UnknownTypesAndActionsOnBothChannelsAreReported) {
  // Carries the exit action under a type that is not the console's; acting on it would end gather,
  // which the alive() check below rules out.
  consoleSends(2, KA_ACTION_EXIT);
  consoleSends(KA_MSG_CONSOLE_ACTION, 7);
  // A message with no content at all, just a type the gather channel does not know.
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
  // Five lines are awaited: the start line and four reports. The two channels may be served in
  // either order, so the reports are counted and not compared in sequence.
  for (int waited = 0; waited < 3000 && occurrences(out, "\n") < 5; waited += 10, sleepMs(10))
    out = readFile(output());
  EXPECT_EQ(occurrences(out, "unknown type\n"), 2) << out;
  EXPECT_EQ(occurrences(out, "unknown action\n"), 2) << out;
  EXPECT_TRUE(children.alive(gather)) << "a console message of another type is no exit";
  EXPECT_EQ(exitGather(), 0);
}

// ---- recordings cut short keep what came, under the name only when whole

// How a recording of 10 samples ends after 4 have come.
enum CutBy { CONSOLE_EXIT, CONTROL_PROGRAM_GONE, NEW_START, STOP_SIGNAL };

// The reason is the text gather puts in brackets at the end of its report.
struct CutShort {
  const char* name;
  CutBy by;
  const char* reason;
};

void PrintTo(const CutShort& c, std::ostream* os) { *os << c.name; }

class GatherCutShort : public GatherAlone, public ::testing::WithParamInterface<CutShort> {};

TEST_P(GatherCutShort, SavesTheSamplesThatCameInPlaceOfTheEarlierFile) {
  const CutShort& c = GetParam();
  const std::string file = dir.path + "/cut.mat";
  writeFile(file, kEarlier);
  servo.start(10, file);
  ASSERT_EQ(servo.answer(4), 4);
  // Gives gather time to take in all four samples. The exit and the signal do not travel behind
  // the samples on the gather channel, so without this pause they could overtake some, and "4 of
  // 10" would not hold.
  sleepMs(100);
  EXPECT_EQ(readFile(file), kEarlier) << "the name keeps the earlier file while the recording runs";
  const std::string next = dir.path + "/next.mat";
  switch (c.by) {
    case CONSOLE_EXIT:
      consoleSends(KA_MSG_CONSOLE_ACTION, KA_ACTION_EXIT);
      break;
    case CONTROL_PROGRAM_GONE:
      // The samples already sent still arrive before the end of the connection.
      servo.hangUp();
      break;
    case NEW_START:
      servo.start(2, next);
      break;
    case STOP_SIGNAL:
      kill(gather, SIGTERM);
      break;
  }
  std::string out = awaitText(output(), "partial recording");
  EXPECT_THAT(out,
              HasSubstr("partial recording: (4 of 10) samples saved in <" + file + "> (" + c.reason + ")"));
  // That wording belongs to complete recordings; a partial one must not be announced with it.
  EXPECT_THAT(out, Not(HasSubstr("data are saved")));
  std::vector<double> a = loadWithScipy(file);
  ASSERT_EQ(a.size(), 2u + 4 * 13) << "scipy could not load " << file;
  EXPECT_EQ(a[0], 4);
  EXPECT_EQ(a[1], 13);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 13; j++)
      EXPECT_EQ(a[2 + i * 13 + j], sampleValue(i, j)) << "row " << i << " column " << j;

  if (c.by == NEW_START) {
    // Whatever requests of the first recording were out, the second gets
    // its own two and is saved whole.
    int requests = 0;
    while (servo.nextIsRequest()) requests++;
    // The loop stops after 3 s of silence, so all requests are in before a sample is sent. Those
    // left from the first recording look just like the second's, hence a lower bound and no exact
    // count.
    EXPECT_GE(requests, 2);
    servo.sample(20);
    servo.sample(21);
    EXPECT_THAT(awaitText(output(), "(2) data are saved"), HasSubstr("(2) data are saved in <" + next + ">"));
  }
  // These two ways have already ended gather; after the others it still runs and must be told to
  // exit.
  if (c.by == CONSOLE_EXIT || c.by == STOP_SIGNAL) {
    EXPECT_EQ(children.awaitExit(gather), 0);
  } else {
    EXPECT_EQ(exitGather(), 0);
  }
  EXPECT_THAT(hiddenFiles(dir.path), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Gather, GatherCutShort,
    ::testing::Values(CutShort{"ByTheConsolesExit", CONSOLE_EXIT, "the console ended the session"},
                      CutShort{"ByTheControlProgramGoing", CONTROL_PROGRAM_GONE,
                               "the control program has gone"},
                      CutShort{"ByANewStart", NEW_START, "a new recording started"},
                      CutShort{"BySigterm", STOP_SIGNAL, "gather was stopped by a signal"}),
    [](const ::testing::TestParamInfo<CutShort>& info) { return std::string(info.param.name); });

TEST_F(GatherAlone, ARecordingCutShortBeforeAnySampleLeavesTheEarlierFile) {
  const std::string file = dir.path + "/none.mat";
  writeFile(file, kEarlier);
  servo.start(10, file);
  ASSERT_TRUE(servo.nextIsRequest());
  // The request stays unanswered, so there is no row to save when the connection ends.
  servo.hangUp();
  EXPECT_THAT(awaitText(output(), "nothing saved"),
              HasSubstr("recording ended before any sample was stored: nothing saved in <" + file + ">"));
  EXPECT_EQ(readFile(file), kEarlier);
  EXPECT_EQ(exitGather(), 0) << "nothing was lost: the recording had nothing to keep";
}

TEST_F(GatherAlone, TheFirstSampleFixesTheColumnsAndASampleOfAnotherWidthIsReportedNotStored) {
  const std::string file = dir.path + "/widths.mat";
  servo.start(4, file);
  ASSERT_TRUE(servo.nextIsRequest());
  servo.sample(0, 7);
  ASSERT_TRUE(servo.nextIsRequest());
  // 13 is the usual width, but the first sample had 7 values and this recording keeps to that.
  servo.sample(1, 13);
  ASSERT_TRUE(servo.nextIsRequest());
  // Ten bytes are not a multiple of the 4 bytes of a float, so they cannot be split into values.
  servo.out->writeChar("ten bytes.", 10);
  servo.out->flush(KA_MSG_GATHER_SAMPLE);
  ASSERT_TRUE(servo.nextIsRequest());
  servo.sample(2, 7);
  // Every request was answered, two samples were refused: the rows that
  // fit are kept as a partial recording, and no request is left hanging.
  std::string out = awaitText(output(), "partial recording");
  EXPECT_THAT(out, HasSubstr("error: a sample of 13 values in a recording of 7; not stored\n"));
  EXPECT_THAT(out, HasSubstr("error: a sample of 10 bytes is no row of floats; not stored\n"));
  EXPECT_THAT(out, HasSubstr("partial recording: (2 of 4) samples saved in <" + file + ">"));
  std::vector<double> a = loadWithScipy(file);
  ASSERT_EQ(a.size(), 2u + 2 * 7);
  EXPECT_EQ(a[1], 7);
  // The second row holds sample 2, since sample 1 was refused: for j = 3, index 5 is 3.25 and
  // index 12 is 23.25.
  for (int j = 0; j < 7; j++) {
    EXPECT_EQ(a[2 + j], sampleValue(0, j));
    EXPECT_EQ(a[2 + 7 + j], sampleValue(2, j));
  }
  EXPECT_EQ(exitGather(), 0);
}

TEST_F(GatherAlone, AsksForSamplesAheadButNeverForMoreThanTheRecordingHas) {
  const std::string file = dir.path + "/ahead.mat";
  servo.start(200, file);
  int requests = 0;
  while (servo.next(300) == KA_MSG_GATHER_SAMPLE) requests++;
  // Nothing has been sent yet, so all requests counted so far were made in advance.
  EXPECT_GT(requests, 1) << "requests go out ahead of the samples";
  EXPECT_LT(requests, 200);
  int sent = 0;
  for (; sent < requests; sent++) servo.sample(sent);
  while (sent < 200 && servo.nextIsRequest()) servo.sample(sent++);
  // The loop tests the count before it waits, so it stops at 200 without taking the saved message
  // that the next check needs. One request has been used up per sample by then.
  EXPECT_EQ(sent, 200);
  EXPECT_TRUE(servo.nextIsSaved());
  EXPECT_EQ(servo.next(200), -1) << "no request beyond the recording";
  std::vector<double> a = loadWithScipy(file);
  ASSERT_EQ(a.size(), 2u + 200 * 13);
  // The first column is enough to show order and completeness: row 199 must begin with 1990.25.
  for (int i = 0; i < 200; i++) EXPECT_EQ(a[2 + i * 13], sampleValue(i, 0)) << "row " << i;
  EXPECT_EQ(exitGather(), 0);
}

TEST_F(GatherAlone, EndsOnceNeitherPeerCanSendAnythingAnyMore) {
  servo.hangUp();
  sleepMs(100);
  EXPECT_TRUE(children.alive(gather)) << "the console can still end the session";
  // Closing the console takes away the last peer. The null pointers keep TearDown() from deleting
  // the two again.
  delete toGather;
  toGather = nullptr;
  delete console;
  console = nullptr;
  EXPECT_EQ(children.awaitExit(gather), 0);
  EXPECT_THAT(readFile(output()),
              HasSubstr("gather: neither the control program nor the console can send anything "
                        "any more; ending\n"));
  EXPECT_FALSE(listening(testPorts().console())) << "the console port is free for the next session";
}

// ---- a save that fails is reported, never announced, and changes nothing

TEST(GatherFullDisk, AFileSizeLimitGivesAClearErrorNoSavedClaimAndNoFileUnderTheName) {
  // Stands outside the GatherAlone fixture because gather must be started through a script that
  // sets the limit first.
  ScratchDir dir;
  Children children;
  KaServerSocket serverGather(testPorts().gather());
  ASSERT_EQ(serverGather.flag(), 1) << "gather port busy";
  // gather under a 1 KB file-size limit: a recording of 100 samples of 13
  // floats (5 KB) cannot be written.
  const std::string wrapper = dir.path + "/limited-gather";
  // The shell counts this limit in blocks of 512 bytes. exec lets gather take over the script's
  // process, so the awaited status is gather's own. The log is under the same limit and has to
  // stay short.
  writeFile(wrapper, std::string("#!/bin/sh\nulimit -f 2\nexec ") + GATHER_PROGRAM + "\n");
  ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
  const std::string log = dir.path + "/gather.out";
  pid_t gather = children.spawn(wrapper, -1, log);
  ASSERT_TRUE(awaitListening(testPorts().console())) << readFile(log);
  Peer console;
  ASSERT_EQ(console.connect(testPorts().console()), 1);
  ServoEnd servo;
  KaSocket* s = acceptWithin(serverGather);
  ASSERT_NE(s, nullptr) << readFile(log);
  servo.attach(s);

  const std::string small = dir.path + "/small.mat", big = dir.path + "/big.mat";
  // Two rows are 104 bytes of data, which leaves ample room for header and name.
  servo.start(2, small);
  ASSERT_EQ(servo.answer(2), 2);
  ASSERT_TRUE(servo.nextIsSaved()) << "a recording within the limit is saved";
  // Written by the test itself, which is not under the limit.
  writeFile(big, kEarlier);
  servo.start(100, big);
  ASSERT_EQ(servo.answer(100), 100);
  std::string out = awaitText(log, "not saved");
  EXPECT_THAT(out, HasSubstr("error: recording not saved: <" + big + "> could not be written"));
  EXPECT_THAT(out, HasSubstr("File too large"));
  EXPECT_THAT(out, Not(HasSubstr("data are saved in <" + big)));
  EXPECT_EQ(servo.next(300), -1) << "the control program is not told of a save";
  EXPECT_EQ(readFile(big), kEarlier);
  EXPECT_THAT(hiddenFiles(dir.path), ::testing::IsEmpty());
  console.action(KA_ACTION_EXIT);
  EXPECT_EQ(children.awaitExit(gather), 1) << "a session that lost a recording ends with status 1";
}

TEST_F(GatherAlone, ASampleArrivingInPiecesIsTakenOnceWhole) {
  const std::string file = dir.path + "/pieces.mat";
  servo.start(1, file);
  ASSERT_TRUE(servo.nextIsRequest());
  const int kBytes = 4 + 4 * KA_GATHER_SAMPLE_FLOATS;
  // The header gives the whole length, 4 + 52 = 56, in its first two bytes and the type in the
  // last. The remaining bytes are zero, so the sample is 13 floats of 0.
  unsigned char message[kBytes] = {0, kBytes, 0, KA_MSG_GATHER_SAMPLE};
  // The cuts fall inside the length, inside the first float (bytes 4 to 7) and inside a later one
  // (bytes 28 to 31); the last piece has 26 bytes.
  const int pieces[] = {1, 5, 24, kBytes - 30};  // cut after bytes 1, 6 and 30
  int at = 0;
  for (int n : pieces) {
    send(servo.socket->socketFD(), message + at, n, MSG_NOSIGNAL);
    at += n;
    // Without a pause the pieces could arrive joined and the test would prove nothing.
    sleepMs(30);
  }
  EXPECT_TRUE(servo.nextIsSaved());
  // Read at once without waiting, so gather must have printed this line before it sent the saved
  // message.
  EXPECT_THAT(readFile(output()), HasSubstr("(1) data are saved in <" + file + ">"));
  EXPECT_EQ(exitGather(), 0);
}

TEST_F(GatherAlone, ABrokenHeaderOnTheGatherChannelIsReportedAndTheChannelRecovers) {
  // Read as a header, the first two bytes give a length of 1, less than the 4 bytes of the header
  // itself.
  const unsigned char junk[] = {0x00, 0x01, 0xFF};
  send(servo.socket->socketFD(), junk, sizeof(junk), MSG_NOSIGNAL);
  EXPECT_THAT(awaitText(output(), "KaDataInput: ready() error"), HasSubstr("KaDataInput: ready() error"));
  // Keeps the start message apart from the junk, so that it is not taken for more of it.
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
  // A port already in use would satisfy awaitListening() below, and the programs could join
  // another session.
  ASSERT_FALSE(listening(testPorts().command()) || listening(testPorts().console()) ||
               listening(testPorts().gather()));
  pid_t source = children.spawn(SAMPLE_SOURCE_PROGRAM, -1, dir.path + "/source.out");
  // The source owns the command and gather ports here, so it must listen before gather and user
  // connect.
  ASSERT_TRUE(awaitListening(testPorts().command()) && awaitListening(testPorts().gather()));
  pid_t gather = children.spawn(GATHER_PROGRAM, -1, dir.path + "/gather.out");
  ASSERT_TRUE(awaitListening(testPorts().console()));
  int terminal[2];
  ASSERT_EQ(pipe2(terminal, O_CLOEXEC), 0);
  pid_t user = children.spawn(USER_PROGRAM, terminal[0], dir.path + "/user.out");
  close(terminal[0]);

  const std::string file = dir.path + "/source.mat";
  const std::string command = "record 3 " + file + "\n";
  ASSERT_EQ(write(terminal[1], command.data(), command.size()), static_cast<ssize_t>(command.size()));
  EXPECT_THAT(awaitText(dir.path + "/gather.out", "data are saved"),
              HasSubstr("(3) data are saved in <" + file + ">"));
  EXPECT_THAT(awaitText(dir.path + "/source.out", "gather done!"), HasSubstr("sampleSource: gather done!\n"));
  // Typed after the source has reported the end of gathering, so the exit does not cut the
  // recording short.
  ASSERT_EQ(write(terminal[1], "exit\n", 5), 5);
  close(terminal[1]);
  EXPECT_EQ(children.awaitExit(user), 0);
  EXPECT_EQ(children.awaitExit(gather), 0);
  EXPECT_EQ(children.awaitExit(source), 0);

  std::vector<double> a = loadWithScipy(file);
  ASSERT_EQ(a.size(), 2u + 3 * 13);
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(a[1], 13);
  // Three rows must have rising times; the other columns are not checked, as the source chooses
  // their values.
  EXPECT_LT(a[2], a[2 + 13]) << "the first column is the time of each sample";
  EXPECT_LT(a[2 + 13], a[2 + 26]);
}

}  // namespace

namespace {

// ---- the session's ports moved by KA_PORT_BASE

// gather and user, given a base they cannot use, end at once with status 2
// and say why, rather than wait or connect on ports of another session.
TEST(PortBase, GatherAndUserRefuseABaseTheyCannotUseWithStatus2) {
  const struct {
    const char* program;
    const char* base;
    const char* said;
  } cases[] = {
      {GATHER_PROGRAM, "5100 ", "gather: KA_PORT_BASE: \"5100 \" is not a port number"},
      {GATHER_PROGRAM, "65400", "gather: KA_PORT_BASE: 65400 puts the ports at 65400..65700"},
      {USER_PROGRAM, "x", "user: KA_PORT_BASE: \"x\" is not a port number"},
      {USER_PROGRAM, "1000", "user: KA_PORT_BASE: 1000 puts the ports at 1000..1300, outside 1024..65535"},
  };
  // Taken before the loop changes the environment, so that the test's own base can be put back.
  const std::string ours = std::to_string(testPorts().base());
  for (const auto& c : cases) {
    ScratchDir dir;
    Children children;
    // The child inherits the bad base when it is spawned, and the right one is restored before the
    // first assertion, so a failure cannot leave later tests with the wrong ports.
    setenv("KA_PORT_BASE", c.base, 1);
    const pid_t pid = children.spawn(c.program, -1, dir.path + "/out");
    setenv("KA_PORT_BASE", ours.c_str(), 1);
    ASSERT_GT(pid, 0);
    // The ports reach 300 above the base: 65400 would end at 65700, past 65535, while 1000 starts
    // below 1024. The trailing space in "5100 " is refused too, not skipped.
    EXPECT_EQ(children.awaitExit(pid, 5000), 2) << c.program << " " << c.base;
    EXPECT_THAT(readFile(dir.path + "/out"), HasSubstr(c.said));
  }
}

}  // namespace
