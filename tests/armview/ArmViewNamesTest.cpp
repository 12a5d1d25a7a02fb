// The names of a program's signals as armview reads them from a ring's
// header: the names that belong to a sample's naming and no other, names
// that break the rules given as "", and a ring that shrinks or is replaced
// never read from (nor a fault).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KaArmViewNames.h"
#include "runtime/KaTelemetryReader.h"
#include "runtime/KaTelemetryWriter.h"

namespace {

class ArmViewNames : public ::testing::Test {
protected:
  void SetUp() override {
    name_ = "/ka-armview-names-" + std::to_string(getpid());
    ASSERT_EQ(writer_.open(name_.c_str(), 1000, 64), 1);
  }
  void TearDown() override {
    unmapRaw();
    writer_.close();
    shm_unlink(name_.c_str());
  }
  // Publishes a tick and returns the naming it was stamped with.
  uint32_t tick() {
    const float q[6] = {0, 0, 0, 0, 0, 0};
    writer_.publish(q, q, 0);
    KaTelemetrySample s;
    EXPECT_EQ(reader_.isOpen() || reader_.open(name_.c_str()), 1);
    EXPECT_EQ(reader_.latest(s), 1);
    return s.namesSeq;
  }
  // The header, writable, as a writer that breaks the rules would have it.
  KaTelemetryHeader* rawHeader() {
    const int fd = shm_open(name_.c_str(), O_RDWR, 0);
    EXPECT_GE(fd, 0);
    void* p = mmap(nullptr, sizeof(KaTelemetryHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    EXPECT_NE(p, MAP_FAILED);
    raw_ = p;
    return static_cast<KaTelemetryHeader*>(p);
  }
  void unmapRaw() {
    if (raw_) munmap(raw_, sizeof(KaTelemetryHeader));
    raw_ = nullptr;
  }

  std::string name_;
  KaTelemetryWriter writer_;
  KaTelemetryReader reader_;
  void* raw_ = nullptr;
};

TEST_F(ArmViewNames, GivesTheNamesOfTheSamplesNamingAndOfNoOther) {
  ASSERT_EQ(writer_.nameUser("qd2,qd3,qd5"), 1);
  const uint32_t first = tick();
  KaArmViewNames names;
  ASSERT_EQ(names.open(name_.c_str(), reader_), 1);
  std::vector<std::string> got;
  ASSERT_EQ(names.names(first, got), 1);
  EXPECT_EQ(got, (std::vector<std::string>{"qd2", "qd3", "qd5"}));

  // Renamed: the earlier samples' names are gone, the new ones belong to
  // the new samples only.
  ASSERT_EQ(writer_.nameUser("e1"), 1);
  const uint32_t second = tick();
  ASSERT_NE(second, first);
  std::vector<std::string> kept = got;
  EXPECT_EQ(names.names(first, kept), 0);
  EXPECT_EQ(kept, got);  // left alone
  ASSERT_EQ(names.names(second, got), 1);
  EXPECT_EQ(got, std::vector<std::string>{"e1"});
  // A naming being written (odd) is never read.
  EXPECT_EQ(names.names(second + 1, got), 0);
}

TEST_F(ArmViewNames, GivesNamesThatBreakTheRulesAsEmptyAndRefusesACountTooLarge) {
  ASSERT_EQ(writer_.nameUser("good,also_good"), 1);
  const uint32_t seq = tick();
  KaArmViewNames names;
  ASSERT_EQ(names.open(name_.c_str(), reader_), 1);
  KaTelemetryHeader* h = rawHeader();
  memcpy(h->userNames[0], "<img src=x>", 12);
  memset(h->userNames[1], 'a', KA_TELEMETRY_NAME_BYTES);  // no terminating zero
  std::vector<std::string> got;
  ASSERT_EQ(names.names(seq, got), 1);
  EXPECT_EQ(got, (std::vector<std::string>{"", ""}));
  h->namesCount = 1000;
  EXPECT_EQ(names.names(seq, got), 0);
  unmapRaw();
}

TEST_F(ArmViewNames, ARingThatShrinksIsNotReadAndDoesNotFault) {
  ASSERT_EQ(writer_.nameUser("a,b"), 1);
  const uint32_t seq = tick();
  KaArmViewNames names;
  ASSERT_EQ(names.open(name_.c_str(), reader_), 1);
  const int fd = shm_open(name_.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 40), 0);
  close(fd);
  std::vector<std::string> got;
  EXPECT_EQ(names.names(seq, got), 0);
  EXPECT_TRUE(got.empty());
}

TEST_F(ArmViewNames, IsNotOpenedOnARingThatReplacedTheReadersOne) {
  ASSERT_EQ(writer_.nameUser("a"), 1);
  tick();
  // Another run puts its ring under the name: the names of the reader's
  // ring cannot be read through the name any more.
  KaTelemetryWriter next;
  ASSERT_EQ(next.open(name_.c_str(), 1000, 64), 1);
  KaArmViewNames names;
  EXPECT_EQ(names.open(name_.c_str(), reader_), 0);
  EXPECT_EQ(names.isOpen(), 0);
  // Not without a ring either.
  KaTelemetryReader none;
  EXPECT_EQ(names.open(name_.c_str(), none), 0);
}

}  // namespace
