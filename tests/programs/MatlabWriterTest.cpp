/*
 * Runs two matrix writers, kaGather::KaMatlab and ::KaMatlab, on files in a scratch directory and
 * compares the bytes on disk with the expected layout. A record is five 32-bit words, the matrix
 * name with its closing null, then the elements. A file must be finished, by end(), another
 * start() or the writer's destruction, before its record is looked for under its name. Failures
 * show through return values, captured stderr and, for a write that hits a size limit, a child
 * process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "KaMatlab.h"
#include "utility/KaMatlab.h"
#include "support/FileSizeLimit.h"
#include "support/MatFileReading.h"
#include "support/Processes.h"

namespace {

using kaGather::KA_MATLAB_DOUBLE;
using kaGather::KA_MATLAB_FLOAT;
using kaGather::KA_MATLAB_INT;
using kaGather::KaMatlab;
using kaGather::KaMatlabType;
using ::testing::HasSubstr;

// Copies in the machine's own byte order. Nothing is checked here: bytes must hold at least count
// * 4 bytes, so callers assert the file size first.
std::vector<int32_t> words(const std::vector<unsigned char>& bytes, size_t count) {
  std::vector<int32_t> w(count);
  memcpy(w.data(), bytes.data(), count * 4);
  return w;
}

class MatlabWriter : public ::testing::Test {
protected:
  ScratchDir dir;
  std::string path(const char* name) { return dir.path + "/" + name; }
};

TEST_F(MatlabWriter, SavesOneRecordOfHeaderNameAndTheElementsAsGiven) {
  const float data[6] = {1, 2, 3, 4, 5, 6};
  {
    KaMatlab m;
    ASSERT_EQ(m.start(path("a.mat").c_str()), 1);
    m.save("A", KA_MATLAB_FLOAT, data, 2, 3);
    m.end();
  }
  std::vector<unsigned char> f = contents(path("a.mat"));
  // 20 header bytes, 2 for "A" and its null, and 6 floats of 4 bytes make 46.
  ASSERT_EQ(f.size(), 46u);
  // In order: the type word (10 for float), 2 rows, 3 columns, a 0, and the name's length with its
  // null.
  EXPECT_EQ(words(f, 5), (std::vector<int32_t>{10, 2, 3, 0, 2}));
  EXPECT_EQ(f[20], 'A');
  EXPECT_EQ(f[21], 0);
  EXPECT_EQ(memcmp(f.data() + 22, data, 24), 0);
}

// The logger's writer and the class library's buffered writer share a name
// but not a class: one program linking both gets each, and each writes its
// own layout (the buffered one a row at a time into one matrix).
static_assert(!std::is_same<::KaMatlab, kaGather::KaMatlab>::value, "the two writers must stay apart");

TEST_F(MatlabWriter, AProgramLinkingBothWritersGetsEachOfThem) {
  const float one[1] = {4.0f};
  {
    KaMatlab direct;
    ASSERT_EQ(direct.start(path("direct.mat").c_str()), 1);
    ASSERT_EQ(direct.save("D", KA_MATLAB_FLOAT, one, 1, 1), 1);
    ASSERT_EQ(direct.end(), 1);
  }
  ::KaMatlab buffered;
  ASSERT_EQ(buffered.start(path("buffered.mat").c_str(), "B", ::KaMatlab::KA_MATLAB_FLOAT), 1);
  buffered.save(one, 1);
  buffered.save(one, 1);
  ASSERT_EQ(buffered.end(), 1);
  std::vector<unsigned char> d = contents(path("direct.mat"));
  std::vector<unsigned char> b = contents(path("buffered.mat"));
  ASSERT_EQ(d.size(), 20u + 2 + 4);
  ASSERT_EQ(b.size(), 20u + 2 + 8);
  EXPECT_EQ(words(d, 5), (std::vector<int32_t>{10, 1, 1, 0, 2}));
  // Two rows of one element end up in one 2 by 1 matrix of 30 bytes, where a save() of the direct
  // writer is a record of its own, here 1 by 1 in 26 bytes.
  EXPECT_EQ(words(b, 5), (std::vector<int32_t>{10, 2, 1, 0, 2}));
  EXPECT_EQ(d[20], 'D');
  EXPECT_EQ(b[20], 'B');
}

TEST_F(MatlabWriter, TypeWordAndElementSizeFollowTheElementType) {
  const double d[2] = {1.5, -2.5};
  const int32_t i[2] = {7, -7};
  {
    KaMatlab m;
    ASSERT_EQ(m.start(path("b.mat").c_str()), 1);
    m.save("dd", KA_MATLAB_DOUBLE, d, 1, 2);
    // No end() follows: leaving the block destroys the writer, and that alone must complete the
    // file.
    m.save("i", KA_MATLAB_INT, i, 2, 1);
  }
  std::vector<unsigned char> f = contents(path("b.mat"));
  // The first record takes 20 + 3 + 16 = 39 bytes and the second 20 + 2 + 8 = 30, with no padding
  // between them.
  ASSERT_EQ(f.size(), 20u + 3 + 16 + 20 + 2 + 8);
  EXPECT_EQ(words(f, 5), (std::vector<int32_t>{0, 1, 2, 0, 3}));
  EXPECT_EQ(memcmp(f.data() + 23, d, 16), 0);
  std::vector<unsigned char> second(f.begin() + 39, f.end());
  EXPECT_EQ(words(second, 5), (std::vector<int32_t>{20, 2, 1, 0, 2}));
  EXPECT_EQ(memcmp(second.data() + 22, i, 8), 0);
}

TEST_F(MatlabWriter, AnEmptyMatrixWritesNothing) {
  const float data[1] = {1};
  KaMatlab m;
  ASSERT_EQ(m.start(path("c.mat").c_str()), 1);
  // An empty or negative dimension must be turned away before the header goes out, or the file
  // would hold at least 22 bytes.
  m.save("A", KA_MATLAB_FLOAT, data, 0, 13);
  m.save("A", KA_MATLAB_FLOAT, data, 3, 0);
  m.save("A", KA_MATLAB_FLOAT, data, -1, 13);
  m.end();
  EXPECT_EQ(contents(path("c.mat")).size(), 0u);
}

TEST_F(MatlabWriter, AnUnknownTypeIsReportedAfterHeaderAndName) {
  const float data[1] = {1};
  // The capture spans the writer's whole life, so the exact comparison below also demands silence
  // from its destructor.
  testing::internal::CaptureStderr();
  {
    KaMatlab m;
    ASSERT_EQ(m.start(path("d.mat").c_str()), 1);
    m.save("A", static_cast<KaMatlabType>(30), data, 1, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "KaMatlab::save(): unknown type\n");
  // The 20 header bytes and the 2 of the name are out before the type is found unknown; no element
  // follows.
  EXPECT_EQ(contents(path("d.mat")).size(), 22u);
}

TEST_F(MatlabWriter, StartingAgainClosesTheFirstFileComplete) {
  const float data[1] = {9};
  KaMatlab m;
  ASSERT_EQ(m.start(path("e1.mat").c_str()), 1);
  m.save("A", KA_MATLAB_FLOAT, data, 1, 1);
  ASSERT_EQ(m.start(path("e2.mat").c_str()), 1);
  EXPECT_EQ(contents(path("e1.mat")).size(), 26u) << "the first file is closed, so its record is on disk";
  m.end();
  // A second end(), with no file open, must leave the finished file as it is.
  m.end();
  EXPECT_EQ(contents(path("e2.mat")).size(), 0u);
}

TEST_F(MatlabWriter, FailuresWithoutAFileAreReportedAndWriteNothing) {
  const float data[1] = {9};
  testing::internal::CaptureStderr();
  KaMatlab m;
  m.end();
  m.save("A", KA_MATLAB_FLOAT, data, 1, 1);
  EXPECT_EQ(m.start(path("no/such/dir.mat").c_str()), 0);
  m.save("A", KA_MATLAB_FLOAT, data, 1, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("unable to open outfile " + path("no/such/dir.mat") + "\n"));
  EXPECT_THAT(err, HasSubstr("KaMatlab::save(): no open file\n"));
}

TEST_F(MatlabWriter, TheNameShowsTheEarlierFileUntilEndPutsTheWholeNewOneInPlace) {
  const std::string file = path("f.mat");
  { std::ofstream(file) << "earlier"; }
  const float data[2] = {1, 2};
  KaMatlab m;
  ASSERT_EQ(m.start(file.c_str()), 1);
  ASSERT_EQ(m.save("A", KA_MATLAB_FLOAT, data, 1, 2), 1);
  // 7 is the length of "earlier"; the 30 bytes of the new file (20 + 2 + 8) appear under the name
  // after end().
  EXPECT_EQ(contents(file).size(), 7u);
  EXPECT_EQ(m.end(), 1);
  EXPECT_EQ(contents(file).size(), 30u);

  ASSERT_EQ(m.start(file.c_str()), 1);
  m.save("A", KA_MATLAB_FLOAT, data, 2, 1);
  m.abandon();
  EXPECT_EQ(contents(file).size(), 30u) << "an abandoned file changes nothing";
  EXPECT_EQ(m.end(), 1) << "nothing left to end";
}

// A write that fails, in a child under a 1 KB file-size limit: save or end
// reports it, end returns 0 and the name keeps the earlier file.
TEST_F(MatlabWriter, AWriteThatFailsIsReportedAndNeverPutInPlace) {
  const std::string file = path("g.mat");
  { std::ofstream(file) << "earlier"; }
  const std::string err = path("g.err");
  int status = 0;
  // The child answers by exit status, since a failed assertion there would not reach this process:
  // 4 for a failed start, 5 for an end() that claimed success. The record needs 20 + 2 + 4000
  // bytes, well over 1024.
  ASSERT_EQ(runUnderFileSizeLimit(
                1024, err,
                [&] {
                  std::vector<float> data(1000, 1.0f);
                  KaMatlab m;
                  if (m.start(file.c_str()) != 1) return 4;
                  m.save("A", KA_MATLAB_FLOAT, data.data(), 1000, 1);
                  return m.end() == 0 ? 0 : 5;
                },
                &status),
            1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "end() must report the failure";
  std::string text = readFile(err);
  EXPECT_THAT(text, HasSubstr("KaMatlab::end(): can't save " + file));
  EXPECT_EQ(readFile(file), "earlier");
}

}  // namespace
