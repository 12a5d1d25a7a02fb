/*
 * Finds a JR3 card among the PCI devices, maps its memory into the process and reads and writes
 * its data words there. The first inputCount() runs open(), which sets map_ and inputs_ only once
 * the mapping has succeeded. readWord() and writeWord() go through word() and don't open the card
 * themselves, so inputCount() has to come first; until then reads give 0 and writes are dropped.
 */
#include "platform/KaJr3PciHostCard.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The card's identity on the PCI bus and the layout of its region 0.
const unsigned int kJr3VendorId = 0x1762;
struct CardModel {
  unsigned int deviceId;
  int inputs;
};
const CardModel kCardModels[] = {{0x1111, 1}, {0x3111, 1}, {0x3112, 2}, {0x3113, 3}, {0x3114, 4}};
const unsigned long kInputWindowBytes = 0x80000;  // one window per sensor input
const unsigned long kDataSlot = 0x6000;           // first data word, in 32-bit slots
const unsigned long kDataWords = 0x100;           // data words the driver addresses

int readHex(const char* path, unsigned int* value) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) return 0;
  int ok = fscanf(f, "%x", value) == 1;
  fclose(f);
  return ok;
}

}  // namespace

KaJr3PciHostCard::KaJr3PciHostCard(const char* pciDevices)
    : opened_(false), inputs_(0), map_(nullptr), mapLength_(0) {
  snprintf(devices_, sizeof devices_, "%s", pciDevices);
}

KaJr3PciHostCard::~KaJr3PciHostCard() {
  if (map_ != nullptr) munmap(map_, mapLength_);
}

KaJr3PciHostCard& KaJr3PciHostCard::instance() {
  static KaJr3PciHostCard card;
  return card;
}

int KaJr3PciHostCard::inputCount() {
  if (!opened_) open();
  return inputs_;
}

void KaJr3PciHostCard::open() {
  // Set before the attempt, so a failed search is not repeated: inputCount() then keeps answering
  // 0.
  opened_ = true;
  DIR* dir = opendir(devices_);
  if (dir == nullptr) {
    perror("KaJr3PciHostCard: can't list the PCI devices");
    return;
  }
  char device[560] = "";
  int inputs = 0;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char path[560];
    unsigned int vendor = 0, id = 0;
    snprintf(path, sizeof path, "%s/%s/vendor", devices_, e->d_name);
    if (!readHex(path, &vendor) || vendor != kJr3VendorId) continue;
    snprintf(path, sizeof path, "%s/%s/device", devices_, e->d_name);
    if (!readHex(path, &id)) continue;
    // An unlisted device id leaves inputs at 0 and the search goes on; the first listed card found
    // wins.
    for (const CardModel& m : kCardModels)
      if (m.deviceId == id) inputs = m.inputs;
    if (inputs > 0) {
      snprintf(device, sizeof device, "%s/%s", devices_, e->d_name);
      break;
    }
  }
  closedir(dir);
  if (inputs == 0) {
    printf("KaJr3PciHostCard: no JR3 PCI card on the PCI bus\n");
    return;
  }

  // A device without a kernel driver may be left disabled; enabling it is
  // harmless when it already is.
  char path[600];
  snprintf(path, sizeof path, "%s/enable", device);
  int en = ::open(path, O_WRONLY);
  if (en >= 0) {
    if (write(en, "1", 1) != 1) perror("KaJr3PciHostCard: can't enable the card");
    close(en);
  }

  snprintf(path, sizeof path, "%s/resource0", device);
  int fd = ::open(path, O_RDWR | O_SYNC);
  if (fd < 0) {
    perror("KaJr3PciHostCard: can't open the card's memory");
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    perror("KaJr3PciHostCard: can't size the card's memory");
    close(fd);
    return;
  }
  // Two inputs need 2 * 0x80000 = 0x100000 bytes; with a shorter region, the last window would
  // reach past the end of the mapped file.
  unsigned long needed = (unsigned long)inputs * kInputWindowBytes;
  if ((unsigned long)st.st_size < needed) {
    printf("KaJr3PciHostCard: the card's memory region is too small\n");
    close(fd);
    return;
  }
  void* m = mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (m == MAP_FAILED) {
    perror("KaJr3PciHostCard: can't map the card's memory");
    return;
  }
  map_ = m;
  mapLength_ = needed;
  inputs_ = inputs;
}

volatile uint32_t* KaJr3PciHostCard::word(int input, int address) const {
  // Both indices are checked here for reads and writes alike; a null result means there is no such
  // word.
  if (map_ == nullptr || input < 0 || input >= inputs_ || address < 0 || (unsigned long)address >= kDataWords)
    return nullptr;
  volatile uint32_t* window = reinterpret_cast<volatile uint32_t*>(static_cast<volatile char*>(map_) +
                                                                   (unsigned long)input * kInputWindowBytes);
  // Pointer steps are 32-bit slots: input 1, address 0x10 lies at byte 0x80000 + 0x6010 * 4 =
  // 0x98040 of the mapping.
  return window + kDataSlot + address;
}

unsigned short KaJr3PciHostCard::readWord(int input, int address) {
  const volatile uint32_t* w = word(input, address);
  // The upper half of the 32-bit slot is dropped. A word out of range reads as 0, the same as a
  // word holding 0.
  return w ? (unsigned short)(*w & 0xFFFF) : 0;
}

void KaJr3PciHostCard::writeWord(int input, int address, unsigned short data) {
  if (volatile uint32_t* w = word(input, address)) *w = data;
}
