// The host's JR3 PCI card access, on a PCI device directory laid out as sysfs
// presents it, with a plain file standing in for the card's memory region.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/KaJr3PciHostCard.h"

namespace {

const long kWindow = 0x80000;  // bytes per sensor input
const long kData = 0x6000;     // first data slot of an input, in 32-bit slots

class FakePciBus {
public:
  FakePciBus() {
    char tmpl[] = "/tmp/ka-jr3pci-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~FakePciBus() {
    nftw(
        root_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 8,
        FTW_DEPTH | FTW_PHYS);
  }
  // A device with its ids and a region 0 of `bytes` bytes; returns the region's path.
  std::string device(const char* address, unsigned vendor, unsigned id, long bytes) {
    std::string dir = root_ + "/" + address;
    mkdir(dir.c_str(), 0755);
    write(dir + "/vendor", vendor);
    write(dir + "/device", id);
    FILE* f = fopen((dir + "/enable").c_str(), "w");
    fputs("0\n", f);
    fclose(f);
    std::string region = dir + "/resource0";
    int fd = open(region.c_str(), O_RDWR | O_CREAT, 0644);
    EXPECT_EQ(0, ftruncate(fd, bytes));
    close(fd);
    return region;
  }
  const char* root() const { return root_.c_str(); }

private:
  static void write(const std::string& path, unsigned value) {
    FILE* f = fopen(path.c_str(), "w");
    fprintf(f, "0x%04x\n", value);
    fclose(f);
  }
  std::string root_;
};

uint32_t slot(const std::string& region, int input, int address) {
  uint32_t v = 0;
  int fd = open(region.c_str(), O_RDONLY);
  EXPECT_EQ((ssize_t)sizeof v, pread(fd, &v, sizeof v, input * kWindow + (kData + address) * 4));
  close(fd);
  return v;
}

void setSlot(const std::string& region, int input, int address, uint32_t v) {
  int fd = open(region.c_str(), O_WRONLY);
  EXPECT_EQ((ssize_t)sizeof v, pwrite(fd, &v, sizeof v, input * kWindow + (kData + address) * 4));
  close(fd);
}

TEST(Jr3PciHostCard, FindsTheCardAndReachesEachInputsDataWords) {
  FakePciBus bus;
  bus.device("0000:00:1f.0", 0x8086, 0x3112, 4096);  // another maker's device
  std::string region = bus.device("0000:03:00.0", 0x1762, 0x3112, 2 * kWindow);
  KaJr3PciHostCard card(bus.root());
  ASSERT_EQ(2, card.inputCount());

  card.writeWord(1, 0xE7, 0x0800);
  EXPECT_EQ(0x0800u, slot(region, 1, 0xE7));
  EXPECT_EQ(0u, slot(region, 0, 0xE7));

  setSlot(region, 0, 0x90, 0xABCD8001u);  // the word is the low half of its slot
  EXPECT_EQ(0x8001, card.readWord(0, 0x90));
  EXPECT_EQ(0, card.readWord(1, 0x90));

  EXPECT_EQ(0, card.readWord(2, 0x90));  // no such input
}

TEST(Jr3PciHostCard, NoUsableCardMeansNoInputs) {
  const struct Case {
    const char* what;
    unsigned vendor, id;
    long bytes;
  } cases[] = {
      {"no card", 0x8086, 0x3112, 2 * kWindow},
      {"unknown model", 0x1762, 0x9999, 2 * kWindow},
      {"region too small", 0x1762, 0x3114, 2 * kWindow},
  };
  for (const Case& c : cases) {
    FakePciBus bus;
    bus.device("0000:03:00.0", c.vendor, c.id, c.bytes);
    KaJr3PciHostCard card(bus.root());
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, card.inputCount()) << c.what;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, card.readWord(0, 0x80)) << c.what;
    card.writeWord(0, 0xE7, 0x0800);  // goes nowhere
  }
}

}  // namespace
