/*
 * Simulates a force sensor's controller card as a word memory reached through an address port, a
 * data port and a status port. Loads set by the owner become counts in that memory, with a ready
 * flag and an overrun flag beside them. A write to the command word starts a command whose
 * progress is driven by status reads, not by time, and the reply replaces the command block.
 */
#include "sim/KaSimATIController.h"

#include <math.h>

namespace {
const unsigned short kDataReady = 0x100;
const unsigned short kOverrun = 0x101;
const unsigned short kCounts = 0x102;
const unsigned short kReply = 0x3FE;
const unsigned short kCommand = 0x3FF;
const unsigned short kStatusDone = 0x10;
const unsigned short kReadSensorInfo = 0x0100;

// Scales by counts per ten units and rounds halves upward: 12.34 at 1000 gives 1234. Limiting
// comes before the cast because converting an out-of-range double to short is undefined.
short toCounts(float value, unsigned short countsPerTen) {
  double c = floor((double)value * countsPerTen / 10.0 + 0.5);
  if (c > 32767.0) return 32767;
  if (c < -32768.0) return -32768;
  return (short)c;
}
}  // namespace

KaSimATIController::KaSimATIController(unsigned short base)
    : base_(base),
      mem_(),
      writes_(),
      address_(0),
      record_(),
      sampling_(KA_SIM_ATI_CONTINUOUS),
      load_(),
      counts_(),
      useCounts_(false),
      commandDelay_(3),
      pending_(-1),
      reply_(1) {
  record_.numGages = 6;
  record_.countsPerForce = 1000;
  record_.countsPerTorque = 10000;
  record_.maxForce = 300;
  record_.maxTorque = 30;
  record_.maxTemperature = 70;
  record_.minTemperature = 0;
  record_.units = 2;
  record_.serialNumber = 4711;
}

void KaSimATIController::setLoad(const float load[6]) {
  for (int i = 0; i < 6; i++) load_[i] = load[i];
  useCounts_ = false;
}

void KaSimATIController::setCounts(const short counts[6]) {
  for (int i = 0; i < 6; i++) counts_[i] = counts[i];
  useCounts_ = true;
}

void KaSimATIController::postSample() {
  // A ready flag still set means the previous sample was not acknowledged. Nothing here lowers the
  // overrun flag again.
  if (mem_[kDataReady] != 0) mem_[kOverrun] = 1;
  for (int i = 0; i < 6; i++) {
    short c = useCounts_ ? counts_[i]
                         : toCounts(load_[i], i < 3 ? record_.countsPerForce : record_.countsPerTorque);
    mem_[kCounts + i] = (unsigned short)c;
  }
  mem_[kDataReady] = 1;
}

unsigned short KaSimATIController::readData() {
  // Polling the ready word itself produces the next sample, before the fetch below, so the same
  // read already returns 1.
  if (address_ == kDataReady && mem_[kDataReady] == 0 && sampling_ == KA_SIM_ATI_CONTINUOUS) postSample();
  unsigned short v = mem_[address_];
  step();
  return v;
}

void KaSimATIController::writeData(unsigned short value) {
  // Kept because step() works on the address, and the command test below needs the one written.
  unsigned short a = address_;
  mem_[a] = value;
  writes_[a]++;
  step();
  if (a == kCommand) {
    mem_[kReply] = 0;
    // pending_ is -1 when idle, -2 for a command that never finishes, otherwise the status reads
    // left.
    pending_ = commandDelay_ < 0 ? -2 : commandDelay_;
    if (pending_ == 0) complete();
  }
}

void KaSimATIController::complete() {
  pending_ = -1;
  // A refused command still counts as done; only the zero reply word tells the driver.
  if (mem_[kCommand] != kReadSensorInfo || mem_[0] != kReadSensorInfo || reply_ == 0) {
    mem_[kReply] = 0;
    return;
  }
  // The reply goes over the command block, word by word, 32-bit fields low
  // half first.
  unsigned short* w = mem_;
  *w++ = record_.cmd_rc;
  *w++ = record_.mode;
  // Fills words 2 to 97; the whole reply ends at word 147, below the sample flags at 0x100.
  for (int r = 0; r < 6; r++)
    for (int c = 0; c < 8; c++) {
      unsigned int v = (unsigned int)record_.calibration[r][c];
      *w++ = (unsigned short)(v & 0xFFFF);
      *w++ = (unsigned short)(v >> 16);
    }
  const short* rows[] = {record_.bias, record_.Mm, record_.Bm, record_.Mb, record_.Bb};
  for (const short* row : rows)
    for (int i = 0; i < 8; i++) *w++ = (unsigned short)row[i];
  const unsigned short scalars[] = {record_.numGages,       record_.countsPerForce, record_.countsPerTorque,
                                    record_.maxForce,       record_.maxTorque,      record_.maxTemperature,
                                    record_.minTemperature, record_.units,          record_.serialNumber};
  for (unsigned short s : scalars) *w++ = s;
  *w++ = 0;
  mem_[kReply] = reply_;
}

unsigned short KaSimATIController::status() {
  // With a delay of 3, two reads return 0 and the third completes the command and returns done.
  if (pending_ > 0 && --pending_ == 0) complete();
  return pending_ == -1 ? kStatusDone : 0;
}

unsigned short KaSimATIController::in16(unsigned short port) {
  switch (port - base_) {
    case 0:
      return address_;
    case 2:
      return readData();
    case 4:
      return status();
    default:
      return 0xFFFF;
  }
}

void KaSimATIController::out16(unsigned short port, unsigned short value) {
  switch (port - base_) {
    case 0:
      // The mask keeps the address inside mem_ only while KA_SIM_ATI_WORDS is a power of two.
      address_ = (unsigned short)(value & (KA_SIM_ATI_WORDS - 1));
      break;
    case 2:
      writeData(value);
      break;
    default:
      break;
  }
}

// The card decodes only word accesses; a byte read floats.
unsigned char KaSimATIController::in8(unsigned short) { return 0xFF; }

void KaSimATIController::out8(unsigned short, unsigned char) {}
