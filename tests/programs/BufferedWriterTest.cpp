// The class library's buffered MAT-file writer: blocks, the record it
// writes, the row order a real reader sees, and its failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/FileSizeLimit.h"
#include "support/MatFileReading.h"
#include "support/Processes.h"
#include "utility/KaMatlab.h"

namespace {

using ::testing::HasSubstr;

// Records rows through KaMatlab and checks what lands on disk, both as raw bytes and as scipy
// reads them back. A recording runs start(), then save() once per row, then end(); the file gets
// its new content at end(), at the next start() or in the destructor, so the moment at which a
// test reads the file matters. The expected sizes add 20 bytes of header, the name with its
// terminator, and the elements. This helper returns the five header words (type, rows, columns,
// imaginary flag, name length), or zeros when the file is shorter than 20 bytes, so an empty file
// fails a comparison instead of being read past its end.
std::vector<int32_t> header(const std::vector<unsigned char>& bytes) {
  std::vector<int32_t> w(5);
  if (bytes.size() >= 20) memcpy(w.data(), bytes.data(), 20);
  return w;
}

// GoogleTest builds a new fixture for each test, so a file name used in one test cannot meet a
// file left by another.
class BufferedWriter : public ::testing::Test {
protected:
  ScratchDir dir;
  std::string path(const char* name) { return dir.path + "/" + name; }
};

// Row i of the recording: element j is 1000 i + j, in the recording's type.
template <class T>
std::vector<T> row(int i, int columns) {
  std::vector<T> r(columns);
  // The sum is formed in int and only then converted, so a test can predict the rounding of a
  // large value by repeating the same cast.
  for (int j = 0; j < columns; j++) r[j] = static_cast<T>(1000 * i + j);
  return r;
}

// A recording one row longer than a block of 7-float rows holds: one full
// block and one row in the next.
TEST_F(BufferedWriter, RowsPastAFullBlockGoToTheNextAndTheFileHoldsEveryRowInOrder) {
  // 500000 / 28 = 17857 whole rows, which take 499996 bytes. The last 4 bytes of a block cannot
  // hold a row, so row 17857 (counting from 0) must open the next block.
  const int perBlock = KaMatlab::kBlockBytes / 28;
  ASSERT_EQ(perBlock, 17857);
  const int rows = perBlock + 1;
  const std::string file = path("block.mat");
  {
    KaMatlab m;
    ASSERT_EQ(m.start(file.c_str(), "A", KaMatlab::KA_MATLAB_FLOAT), 1);
    for (int i = 0; i < rows; i++) m.save(row<float>(i, 7).data(), 7);
    EXPECT_EQ(m.rows(), rows);
    EXPECT_EQ(m.end(), 1);
  }
  std::vector<unsigned char> f = contents(file);
  ASSERT_EQ(f.size(), 20u + 2 + 28u * rows);
  EXPECT_EQ(header(f), (std::vector<int32_t>{10, rows, 7, 0, 2}));
  // Column after column: the first column holds every row's element 0.
  float first[3];
  // The elements begin at byte 22: 20 of header, then 'A' and its terminator. Stored row after
  // row, these three floats would be 0, 1, 2 instead of 0, 1000, 2000.
  memcpy(first, f.data() + 22, sizeof(first));
  EXPECT_EQ(first[0], 0.0f);
  EXPECT_EQ(first[1], 1000.0f);
  EXPECT_EQ(first[2], 2000.0f);

  // The loaded vector is rows, columns, then the elements row after row, so element (i, j) is at 2
  // + 7 * i + j although the file itself is ordered by column.
  std::vector<double> a = loadWithScipy(file, "A");
  ASSERT_EQ(a.size(), 2u + 7u * rows) << "scipy could not load " << file;
  EXPECT_EQ(a[0], rows);
  EXPECT_EQ(a[1], 7);
  // Mismatches are counted so that a misordered file gives one failure, not up to 125006. The
  // expected value is cast to float because the last rows pass 2^24 = 16777216, beyond which a
  // float cannot hold every integer: 17857001 is rounded both when saved and here.
  int wrong = 0;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < 7; j++) wrong += a[2 + 7 * i + j] != static_cast<float>(1000 * i + j);
  EXPECT_EQ(wrong, 0) << "row i of the loaded matrix is the i-th row saved";
}

// Each element type, loaded by a real reader, equals what was saved.
TEST_F(BufferedWriter, EveryElementTypeLoadsAsSaved) {
  const std::string file = path("types.mat");
  // One writer makes both recordings under one file name, so the second start() also shows that a
  // finished writer can be used again and that the new file replaces the old.
  KaMatlab m;
  // Doubles of 3 elements: 24-byte rows.
  ASSERT_EQ(m.start(file.c_str(), "D", KaMatlab::KA_MATLAB_DOUBLE), 1);
  for (int i = 0; i < 5; i++) m.save(row<double>(i, 3).data(), 3);
  ASSERT_EQ(m.end(), 1);
  std::vector<unsigned char> f = contents(file);
  EXPECT_EQ(f.size(), 20u + 2 + 5 * 24);
  // The first word carries the element type: 0 for double here, 10 for float and 20 for 32-bit int
  // in the other checks.
  EXPECT_EQ(header(f), (std::vector<int32_t>{0, 5, 3, 0, 2}));
  std::vector<double> d = loadWithScipy(file, "D");
  ASSERT_EQ(d.size(), 2u + 15);
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(d[2 + 3 * i + j], 1000.0 * i + j);

  ASSERT_EQ(m.start(file.c_str(), "counts", KaMatlab::KA_MATLAB_INT), 1);
  // Negative rows (-1000 * i + j) show that the integers keep their sign. The name length 7
  // checked below is "counts" plus its terminator.
  for (int i = 0; i < 4; i++) m.save(row<int32_t>(-i, 2).data(), 2);
  ASSERT_EQ(m.end(), 1);
  EXPECT_EQ(header(contents(file)), (std::vector<int32_t>{20, 4, 2, 0, 7}));
  std::vector<double> c = loadWithScipy(file, "counts");
  ASSERT_EQ(c.size(), 2u + 8);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 2; j++) EXPECT_EQ(c[2 + 2 * i + j], -1000.0 * i + j);
}

TEST_F(BufferedWriter, EndRightAfterStartLeavesAnEmptyFile) {
  const std::string file = path("empty.mat");
  KaMatlab m;
  ASSERT_EQ(m.start(file.c_str(), "A", KaMatlab::KA_MATLAB_FLOAT), 1);
  EXPECT_EQ(m.end(), 1);
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  // With no row saved there is not even a header: the file exists but has 0 bytes.
  EXPECT_EQ(contents(file).size(), 0u);
  EXPECT_EQ(m.end(), 1) << "a second end has nothing to do";
}

TEST_F(BufferedWriter, ANewStartAndTheDestructorWriteTheRecordingUnderWay) {
  const float r[2] = {1, 2};
  {
    KaMatlab m;
    ASSERT_EQ(m.start(path("one.mat").c_str(), "A", KaMatlab::KA_MATLAB_FLOAT), 1);
    m.save(r, 2);
    ASSERT_EQ(m.start(path("two.mat").c_str(), "A", KaMatlab::KA_MATLAB_FLOAT), 1);
    // Read before the second recording has any rows and without a call to end(): the 30 bytes (22
    // + one row of two floats) can only have been written by the second start().
    EXPECT_EQ(contents(path("one.mat")).size(), 22u + 8);
    m.save(r, 2);
    m.save(r, 2);
  }
  // The inner scope has closed, so the destructor has written the two rows: 22 + 2 * 8 = 38 bytes.
  EXPECT_EQ(contents(path("two.mat")).size(), 22u + 16);
}

TEST_F(BufferedWriter, AFileThatCannotBeCreatedIsReportedAndTheNameKeepsWhatItHeld) {
  const std::string file = path("kept.mat");
  { std::ofstream(file) << "earlier"; }
  testing::internal::CaptureStderr();
  KaMatlab m;
  EXPECT_EQ(m.start(path("no/such/dir.mat").c_str(), "A", KaMatlab::KA_MATLAB_FLOAT), 0);
  EXPECT_EQ(m.start(dir.path.c_str(), "A", KaMatlab::KA_MATLAB_FLOAT), 0) << "a directory is never replaced";
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("unable to open outfile " + path("no/such/dir.mat") + "\n"));
  EXPECT_THAT(err, HasSubstr("unable to open outfile " + dir.path + "\n"));

  // While a recording runs, and if it never ends well, the name keeps the
  // earlier file.
  ASSERT_EQ(m.start(file.c_str(), "A", KaMatlab::KA_MATLAB_FLOAT), 1);
  const float r[1] = {5};
  m.save(r, 1);
  // Must be checked while m is alive, since its destructor writes the recording under way. The 7
  // bytes are the word "earlier".
  EXPECT_EQ(contents(file).size(), 7u);
}

TEST_F(BufferedWriter, RowsWithNowhereToGoAreReportedOnceAndDropped) {
  KaMatlab m;
  // 500000 / 4 + 1 = 125001 floats, one more than a block holds.
  std::vector<float> wide(KaMatlab::kBlockBytes / 4 + 1, 1.0f);
  testing::internal::CaptureStderr();
  m.save(wide.data(), 3);  // before any start
  m.save(wide.data(), 3);
  ASSERT_EQ(m.start(path("wide.mat").c_str(), "A", KaMatlab::KA_MATLAB_FLOAT), 1);
  m.save(wide.data(), static_cast<int>(wide.size()));  // wider than a block
  m.save(wide.data(), static_cast<int>(wide.size()));
  EXPECT_EQ(m.rows(), 0);
  EXPECT_EQ(m.end(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  // Both kinds of bad row were saved twice, so comparing the whole text, not a substring, is what
  // proves that each is reported once.
  EXPECT_EQ(err,
            "KaMatlab::save(): no recording started; row not stored\n"
            "KaMatlab::save(): a row of 125001 elements is wider than a block of 500000 bytes; not stored\n");
  EXPECT_EQ(contents(path("wide.mat")).size(), 0u);
}

TEST_F(BufferedWriter, ARowOfAnotherWidthEndsTheProgramWithStatusOne) {
  const float r[4] = {1, 2, 3, 4};
  // The exit happens in a child process, so the test program survives it. The first save sets the
  // width to 3, and the second breaks it.
  EXPECT_EXIT(
      {
        KaMatlab m;
        m.start(path("width.mat").c_str(), "A", KaMatlab::KA_MATLAB_FLOAT);
        m.save(r, 3);
        m.save(r, 4);
      },
      ::testing::ExitedWithCode(1), "^Attempted to change number of columns in gather matrix.\n$");
}

TEST_F(BufferedWriter, ReservedBlocksLetSaveRunWithoutAllocating) {
  // 3 * 17857 + 10 = 53581 rows: three full blocks and ten rows in a fourth.
  const int rows = 3 * (KaMatlab::kBlockBytes / 28) + 10;
  const float r[7] = {1, 2, 3, 4, 5, 6, 7};
  KaMatlab m;
  ASSERT_EQ(m.start(path("reserved.mat").c_str(), "A", KaMatlab::KA_MATLAB_FLOAT), 1);
  ASSERT_EQ(m.reserve(rows, 7), 1);
  // Counted after start() and reserve(), whose own allocations are allowed. The loop saves a fixed
  // array because row() would allocate a vector on each pass and spoil the count.
  long before = allocationCount();
  for (int i = 0; i < rows; i++) m.save(r, 7);
  EXPECT_EQ(allocationCount(), before);
  EXPECT_EQ(m.end(), 1);
  EXPECT_EQ(contents(path("reserved.mat")).size(), 22u + 28u * rows);

  // Unreserved, the same recording allocates a block as each fills.
  ASSERT_EQ(m.start(path("unreserved.mat").c_str(), "A", KaMatlab::KA_MATLAB_FLOAT), 1);
  before = allocationCount();
  for (int i = 0; i < rows; i++) m.save(r, 7);
  EXPECT_GE(allocationCount() - before, 3);
  EXPECT_EQ(m.end(), 1);
  EXPECT_EQ(m.reserve(10, 7), 0) << "nothing to reserve for without a recording";
}

// A write that fails at end, in a child under a 64 KB file-size limit: end
// reports it and returns 0, and the name keeps the earlier file.
TEST_F(BufferedWriter, AWriteErrorAtEndIsReportedAndTheEarlierFileStays) {
  const std::string file = path("limited.mat");
  { std::ofstream(file) << "earlier"; }
  const std::string err = path("limited.err");
  int status = 0;
  ASSERT_EQ(runUnderFileSizeLimit(
                65536, err,
                [&] {
                  const float r[7] = {1, 2, 3, 4, 5, 6, 7};
                  KaMatlab m;
                  if (m.start(file.c_str(), "A", KaMatlab::KA_MATLAB_FLOAT) != 1) return 4;
                  // 4000 rows of 28 bytes make 112022 bytes with header and name, well past the
                  // limit of 65536, so the write cannot complete.
                  for (int i = 0; i < 4000; i++) m.save(r, 7);
                  // The exit code tells the parent what went wrong: 4 when start() failed, 5 when
                  // end() claimed success, 0 when it reported the failure.
                  return m.end() == 0 ? 0 : 5;
                },
                &status),
            1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "end() must return 0";
  EXPECT_THAT(readFile(err), HasSubstr("KaMatlab::end(): can't save " + file));
  EXPECT_THAT(readFile(err), HasSubstr("File too large"));
  EXPECT_EQ(readFile(file), "earlier");
}

}  // namespace
