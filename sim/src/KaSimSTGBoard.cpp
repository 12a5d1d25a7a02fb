/*
 * Models an axis interface board as registers on a simulated bus, in two variants selected by
 * model_. The owner side moves counters, pins, analog inputs and index lines, while the bus side
 * decodes port offsets from base_ and ends mostly in read8() and write8(). Both sides work on the
 * same counters, DAC codes, port groups and latches. Time enters through step(), which finishes
 * conversions and runs timer 2. Several registers depend on access order, through byte pointers,
 * two-byte timer transfers and afterDirDRead_, so even a read can change state.
 */
#include "sim/KaSimSTGBoard.h"

#include <math.h>

namespace {

const unsigned long kMask24 = 0xFFFFFF;
const long long kAdcConversionNs = 10000;
// Timer 2 counts at 7.2 MHz: 72 counts every 10 000 ns.
const long long kTimerCountsPer10us = 72;

// Interrupt-line code (bits 0..2 of the control register) to ISA line.
const int kIrqLineOfCode[8] = {3, 15, 7, 12, 5, 10, 9, 11};

}  // namespace

// Needs two windows of 0x20 ports, at base and base + 0x400. If the second is refused, detach
// gives up the first, so the board is never half attached. A model other than 2 becomes 1.
KaSimSTGBoard::KaSimSTGBoard(KaSimBus& bus, int model, unsigned short base)
    : bus_(bus), attached_(0), model_(model == 2 ? 2 : 1), base_(base), accessNs_(1000) {
  attached_ = bus_.attach(this, base_, 0x20) && bus_.attach(this, (unsigned short)(base_ + 0x400), 0x20);
  if (!attached_) bus_.detach(this);
  powerUp();
}

KaSimSTGBoard::~KaSimSTGBoard() {
  if (attached_) bus_.detach(this);
}

void KaSimSTGBoard::powerUp() {
  signature_ = model_ == 1 ? 0x75 : 0x74;
  testPhase_ = 0;
  afterDirDRead_ = false;
  for (Counter& c : counters_) {
    c.count = c.latch = c.preset = 0;
    c.pointer = 0;
    // -1 marks a configuration register that has not been written yet.
    c.config[0] = c.config[1] = c.config[2] = -1;
  }
  // The middle code, 0x1000, is 0 V.
  for (int& d : dac_) d = 0x1000;
  frozen_ = dacStuck_ = 0;
  for (Group& g : groups_) {
    // Has every direction bit set that groupDirMask() tests, so all ports start as inputs, and
    // their pins read as ones.
    g.mode = 0x9B;
    for (int p = 0; p < 3; p++) {
      g.out[p] = 0;
      g.pins[p] = 0xFF;
    }
  }
  for (float& a : analog_) a = 0.0f;
  adcChannel_ = -1;
  conversions_ = 0;
  adcBusy_ = adcDone_ = false;
  adcRemainingNs_ = 0;
  adcResult_ = adcPending_ = 0xE000;
  for (bool& l : indexLine_) l = false;
  pairLatch_[0] = pairLatch_[1] = false;
  indexLatches_ = 0;
  imr_ = 0xFF;
  icwStep_ = 0;
  readIsr_ = false;
  idlen_ = seldi_ = 0;
  ctrl2_ = 0;
  for (Timer& t : timers_) {
    t.command = 0;
    // Low byte first, then high byte.
    t.rw = 3;
    t.mode = 0;
    t.reload = 0;
    t.count = 0;
    t.running = false;
    t.out = true;
    t.writeHigh = t.readHigh = t.latched = false;
    t.latch = 0;
  }
  tickRemainder_ = 0;
}

// ---------------------------------------------------------------- owner side

void KaSimSTGBoard::setCount(int axis, long count) {
  if (axis < 0 || axis >= kAxes) return;
  counters_[axis].count = (unsigned long)count & kMask24;
}

// Wraps at 24 bits, so -1 added to 0 gives 0xFFFFFF. A frozen axis drops the change, whereas
// setCount() still writes it.
void KaSimSTGBoard::addCount(int axis, long delta) {
  if (axis < 0 || axis >= kAxes || (frozen_ & (1u << axis))) return;
  counters_[axis].count = (counters_[axis].count + (unsigned long)delta) & kMask24;
}

void KaSimSTGBoard::setCounterFrozen(int axis, bool frozen) {
  if (axis < 0 || axis >= kAxes) return;
  frozen_ = frozen ? (frozen_ | (1u << axis)) : (frozen_ & ~(1u << axis));
}

bool KaSimSTGBoard::counterFrozen(int axis) const {
  return axis >= 0 && axis < kAxes && (frozen_ & (1u << axis));
}

void KaSimSTGBoard::setDacStuck(int axis, bool stuck) {
  if (axis < 0 || axis >= kAxes) return;
  dacStuck_ = stuck ? (dacStuck_ | (1u << axis)) : (dacStuck_ & ~(1u << axis));
}

bool KaSimSTGBoard::dacStuck(int axis) const {
  return axis >= 0 && axis < kAxes && (dacStuck_ & (1u << axis));
}

// The code runs against the voltage: +10 V is 0, -5 V is 0x1800, and -10 V would be 0x2000 and is
// clamped to 0x1FFF. A stuck axis is written too, which lets the owner choose the value it is
// stuck at.
void KaSimSTGBoard::setDacVolts(int axis, float volts) {
  if (axis < 0 || axis >= kAxes) return;
  long code = lround(0x1000 - volts * 4096.0 / 10.0);
  dac_[axis] = (int)(code < 0 ? 0 : code > 0x1FFF ? 0x1FFF : code);
}

// The raw 24-bit value without sign extension: one count below zero comes back as 16777215.
long KaSimSTGBoard::count(int axis) const {
  return (axis < 0 || axis >= kAxes) ? 0 : (long)counters_[axis].count;
}

// Groups 1 to 3 match the top two bits of the byte that was written; -1 means either not written
// or out of range.
int KaSimSTGBoard::counterConfig(int axis, int group) const {
  if (axis < 0 || axis >= kAxes || group < 1 || group > 3) return -1;
  return counters_[axis].config[group - 1];
}

int KaSimSTGBoard::dacCode(int axis) const { return (axis < 0 || axis >= kAxes) ? 0 : dac_[axis]; }

float KaSimSTGBoard::dacVolts(int axis) const {
  if (axis < 0 || axis >= kAxes) return 0.0f;
  return (float)(0x1000 - dac_[axis]) * 10.0f / 4096.0f;
}

// Port number to (group, port of the group).
static void portPlace(int model, int port, int& group, int& index) {
  group = port == 3 ? 1 : 0;
  index = port == 3 ? (model == 1 ? 0 : 2) : port;
}

unsigned char KaSimSTGBoard::portOutputMask(int port) const {
  if (port < 0 || port >= kPorts) return 0;
  int g, i;
  portPlace(model_, port, g, i);
  return groupDirMask(groups_[g], i);
}

unsigned char KaSimSTGBoard::portOutput(int port) const {
  if (port < 0 || port >= kPorts) return 0;
  int g, i;
  portPlace(model_, port, g, i);
  return groups_[g].out[i] & groupDirMask(groups_[g], i);
}

// Pin levels are kept even while the port is an output, and show up once it is switched to input.
void KaSimSTGBoard::setPortInput(int port, unsigned char pins) {
  if (port < 0 || port >= kPorts) return;
  int g, i;
  portPlace(model_, port, g, i);
  groups_[g].pins[i] = pins;
}

// False while the hand bit is configured as an input, because portOutput() masks such bits out.
bool KaSimSTGBoard::handOpen() const { return (portOutput(2) & kHandBit) != 0; }

void KaSimSTGBoard::setAnalogInput(int channel, float volts) {
  if (channel < 0 || channel >= kChannels) return;
  analog_[channel] = volts;
}

// Bit 7 has opposite senses on the two models, so a cleared control register means auto-zero on
// model 1 only.
bool KaSimSTGBoard::adcAutoZero() const {
  unsigned char c = controlRegister();
  return model_ == 1 ? (c & 0x80) == 0 : (c & 0x80) != 0;
}

void KaSimSTGBoard::setIndexLine(int axis, bool high) {
  if (axis < 0 || axis >= kAxes) return;
  // The old state is taken before the line changes, so only a move from inactive to active
  // latches; repeating the same level does nothing.
  bool was = indexActive(axis);
  indexLine_[axis] = high;
  if (!was && indexActive(axis)) indexEdge(axis);
}

int KaSimSTGBoard::irqLine() const { return kIrqLineOfCode[irqCode()]; }

// Request bits built from live state. With pair 1 selected, 0x80 and 0x40 are the present levels
// of axes 2 and 3, while 0x20 and 0x10 are the latched edges of the even and odd axis.
unsigned char KaSimSTGBoard::irr() const {
  int pair = (indexSelect() >> 4) & 3;
  unsigned char r = 0;
  if (timers_[2].out) r |= 0x01;
  if (adcDone_) r |= 0x08;
  if (pairLatch_[1]) r |= 0x10;
  if (pairLatch_[0]) r |= 0x20;
  if (indexLine_[2 * pair + 1]) r |= 0x40;
  if (indexLine_[2 * pair]) r |= 0x80;
  return r;
}

unsigned char KaSimSTGBoard::timerCommand(int timer) const {
  return (timer < 0 || timer > 2) ? 0 : timers_[timer].command;
}

// A reload of 0 stands for the full 65536 counts.
unsigned KaSimSTGBoard::timerReload(int timer) const {
  if (timer < 0 || timer > 2) return 0;
  return timers_[timer].reload ? timers_[timer].reload : 0x10000;
}

void KaSimSTGBoard::step(double, double dt) {
  if (dt > 0) advanceNs((long long)llround(dt * 1e9));
}

void KaSimSTGBoard::advanceNs(long long ns) {
  if (ns <= 0) return;
  if (adcBusy_) {
    adcRemainingNs_ -= ns;
    if (adcRemainingNs_ <= 0) {
      adcBusy_ = false;
      adcDone_ = true;
      // Only now does the new value become readable; until then a read returns the previous
      // conversion.
      adcResult_ = adcPending_;
    }
  }
  Timer& t = timers_[2];
  if (!t.running) return;  // an idle timer has no phase to keep
  // The fraction of a count is carried over so that short steps do not lose time: 1000 ns gives 7
  // counts and leaves 2000, and five such steps give exactly 36.
  tickRemainder_ += ns * kTimerCountsPer10us;
  long long ticks = tickRemainder_ / 10000;
  tickRemainder_ %= 10000;
  if (ticks == 0) return;
  if (t.mode == 2 || t.mode == 3) {
    long long period = t.reload ? t.reload : 0x10000;
    // Keeps the count within 1 to period. With 3 left, a period of 10 and 5 ticks, it passes 1,
    // reloads to 10 and ends at 8.
    long long c = (t.count - 1 - ticks) % period;
    if (c < 0) c += period;
    t.count = (long)(c + 1);
  } else if (!t.out && ticks >= t.count) {
    t.out = true;
    // After expiry the count goes on down through 16 bits: 5 left and 8 ticks give 65533.
    t.count = (long)(((t.count - ticks) % 0x10000 + 0x10000) % 0x10000);
  } else {
    t.count = (long)(((t.count - ticks) % 0x10000 + 0x10000) % 0x10000);
  }
}

// ---------------------------------------------------------------- bus side

unsigned char KaSimSTGBoard::in8(unsigned short port) {
  tick();
  unsigned short offset = (unsigned short)(port - base_);
  if (offset >= 0x410 && offset < 0x420) {
    afterDirDRead_ = false;
    return (offset & 1) ? (unsigned char)(adcResult_ >> 8) : (unsigned char)adcResult_;
  }
  return read8(offset);
}

void KaSimSTGBoard::out8(unsigned short port, unsigned char value) {
  tick();
  write8((unsigned short)(port - base_), value);
}

unsigned short KaSimSTGBoard::in16(unsigned short port) {
  tick();
  unsigned short offset = (unsigned short)(port - base_);
  if (offset >= 0x410 && offset < 0x420) {
    afterDirDRead_ = false;
    return readAdc();
  }
  // Two byte reads, low offset first. On the counter data ports these belong to two neighbouring
  // axes, and both byte pointers advance.
  unsigned short lo = read8(offset);
  unsigned short hi = read8((unsigned short)(offset + 1));
  return (unsigned short)(lo | (hi << 8));
}

void KaSimSTGBoard::out16(unsigned short port, unsigned short value) {
  tick();
  unsigned short offset = (unsigned short)(port - base_);
  // An aligned word sets all 13 bits of a DAC at once, so no mixed value appears on the output.
  // Other words are split into two byte writes.
  if (offset >= 0x10 && offset < 0x20 && !(offset & 1)) {
    afterDirDRead_ = false;
    if (!dacStuck((offset - 0x10) / 2)) dac_[(offset - 0x10) / 2] = value & 0x1FFF;
    return;
  }
  write8(offset, (unsigned char)(value & 0xFF));
  write8((unsigned short)(offset + 1), (unsigned char)(value >> 8));
}

unsigned char KaSimSTGBoard::read8(unsigned short offset) {
  // Saved and cleared first, so that only the access directly after a read of 0x407 counts as
  // following it.
  bool afterDirD = afterDirDRead_;
  afterDirDRead_ = false;
  if (offset < 0x10) {
    Counter& c = counters_[(offset >> 2) * 2 + (offset & 1)];
    if (offset & 2) return 0;  // no flags raised
    // Bytes come from the latch, low to high, so a count that moves between reads cannot tear the
    // value. Reads and preset writes share the pointer.
    unsigned char b = (unsigned char)(c.latch >> (8 * c.pointer));
    c.pointer = (c.pointer + 1) % 3;
    return b;
  }
  if (offset < 0x20) return 0xFF;  // DACs are write-only
  switch (offset) {
    case 0x400:
    case 0x402:
    case 0x404:
      return groupRead(groups_[0], (offset - 0x400) / 2);
    case 0x401:
    case 0x405:
      return groupRead(groups_[1], (offset - 0x401) / 2);
    case 0x403: {
      // Reading 0x407 and then 0x403 is what clears the pair latches; any board access in between
      // cancels it.
      if (afterDirD) pairLatch_[0] = pairLatch_[1] = false;
      int p = testPhase_;
      testPhase_ = (testPhase_ + 1) & 7;
      // Successive reads go through eight phases, with the phase in bits 4 to 6 and that signature
      // bit in bit 7. On model 1, phase 2 of 0x75 reads 0xA0 and phase 1 reads 0x10.
      unsigned char v = (unsigned char)(((((signature_ >> p) & 1) << 3) | p) << 4);
      if (model_ == 2 && adcBusy_) v |= 0x08;
      return v;
    }
    case 0x407:
      afterDirDRead_ = true;
      return groups_[1].mode;
    case 0x408:
    case 0x40A:
    case 0x40C:
      return timerRead((offset - 0x408) / 2);
    case 0x409:
      if (model_ == 1) return readIsr_ ? 0 : irr();
      return idlen_;
    case 0x40B:
      return model_ == 1 ? imr_ : seldi_;
    case 0x40D:
      return indexLatches_;
    case 0x40F:
      if (model_ == 2) {
        const Timer& t = timers_[2];
        // Bit 5 is set while timer 2 is running and has not yet expired.
        return (unsigned char)((ctrl2_ & 0x0F) | ((t.running && !t.out) ? 0x20 : 0));
      }
      return 0xFF;
    default:
      return 0xFF;
  }
}

void KaSimSTGBoard::write8(unsigned short offset, unsigned char value) {
  afterDirDRead_ = false;
  if (offset < 0x10) {
    Counter& c = counters_[(offset >> 2) * 2 + (offset & 1)];
    if (!(offset & 2)) {
      // Replaces only the byte under the pointer; the count itself is unchanged until a command
      // loads the preset.
      c.preset = (c.preset & ~(0xFFUL << (8 * c.pointer))) | ((unsigned long)value << (8 * c.pointer));
      c.pointer = (c.pointer + 1) % 3;
      return;
    }
    if ((value & 0xC0) == 0) {
      // The order matters when bits are combined: 0x0A latches the old count before the preset
      // replaces it.
      if (value & 0x02) c.latch = c.count;
      if (value & 0x08) c.count = c.preset;
      if (value & 0x01) c.pointer = 0;
    } else {
      c.config[(value >> 6) - 1] = value;
    }
    return;
  }
  if (offset < 0x20) {
    if (dacStuck((offset - 0x10) / 2)) return;
    // Each byte takes effect at once. Going from 0x1000 to 0x0FFF low byte first passes through
    // 0x10FF.
    int& d = dac_[(offset - 0x10) / 2];
    if (offset & 1)
      d = (d & 0xFF) | ((value & 0x1F) << 8);
    else
      d = (d & 0x1F00) | value;
    return;
  }
  if (offset >= 0x410 && offset < 0x420) {
    if (offset & 1) return;
    // On model 1 the address picks the channel, so 0x414 starts channel 2. Model 2 starts only at
    // 0x410 and takes the channel from control bits 4 to 6.
    if (model_ == 1)
      startAdc((offset - 0x410) / 2);
    else if (offset == 0x410)
      startAdc((controlRegister() >> 4) & 7);
    return;
  }
  switch (offset) {
    case 0x400:
    case 0x402:
    case 0x404:
      groups_[0].out[(offset - 0x400) / 2] = value;
      return;
    case 0x401:
    case 0x405:
      groups_[1].out[(offset - 0x401) / 2] = value;
      return;
    case 0x406:
      groupWriteMode(groups_[0], value);
      return;
    case 0x407:
      groupWriteMode(groups_[1], value);
      return;
    case 0x408:
    case 0x40A:
    case 0x40C:
      timerWrite((offset - 0x408) / 2, value);
      return;
    case 0x40E:
      timerCommandWrite(value);
      return;
    case 0x409:
      if (model_ != 1) {
        idlen_ = value;
      } else if (value & 0x10) {  // start of the set-up sequence
        // The next write to 0x40B is then taken as a set-up word and leaves the interrupt mask
        // alone.
        icwStep_ = 1;
        readIsr_ = false;
      } else if ((value & 0x18) == 0x08 && (value & 0x02)) {
        readIsr_ = (value & 0x01) != 0;
      }
      return;
    case 0x40B:
      if (model_ != 1)
        seldi_ = value;
      else if (icwStep_ == 1)
        icwStep_ = 0;  // vector base; single controller, no further set-up words
      else
        imr_ = value;
      return;
    case 0x40D:
      // Ones clear: writing 0x05 drops the latches of axes 0 and 2 and keeps the others.
      indexLatches_ &= (unsigned char)~value;
      return;
    case 0x40F:
      if (model_ == 2) ctrl2_ = value & 0x0F;
      return;
    default:
      return;
  }
}

// On model 1 a word read withdraws the done flag; on model 2 it stays until the next start.
unsigned short KaSimSTGBoard::readAdc() {
  if (model_ == 1) adcDone_ = false;
  return adcResult_;
}

// The voltage is sampled here, so later input changes do not affect this result. The top three
// bits are always set: -5 V gives 0xF800 and +5 V gives 0xE800, so the sign is in bit 12. Starting
// during a conversion replaces it and restarts the full time.
void KaSimSTGBoard::startAdc(int channel) {
  adcChannel_ = channel;
  conversions_++;
  long code = lroundf(analog_[channel] * 409.6f);
  if (code < -4096) code = -4096;
  if (code > 4095) code = 4095;
  adcPending_ = (unsigned short)((code & 0x1FFF) | 0xE000);
  adcBusy_ = true;
  adcDone_ = false;
  adcRemainingNs_ = kAdcConversionNs;
}

// Returns ones for output bits. The two halves of port 2 have separate direction bits, so mode
// 0x81 makes only its upper half an output.
unsigned char KaSimSTGBoard::groupDirMask(const Group& g, int port) {
  switch (port) {
    case 0:
      return (g.mode & 0x10) ? 0x00 : 0xFF;
    case 1:
      return (g.mode & 0x02) ? 0x00 : 0xFF;
    default:
      return (unsigned char)(((g.mode & 0x01) ? 0x00 : 0x0F) | ((g.mode & 0x08) ? 0x00 : 0xF0));
  }
}

unsigned char KaSimSTGBoard::groupRead(const Group& g, int port) const {
  unsigned char m = groupDirMask(g, port);
  return (unsigned char)((g.out[port] & m) | (g.pins[port] & ~m));
}

void KaSimSTGBoard::groupWriteMode(Group& g, unsigned char value) {
  if (value & 0x80) {
    g.mode = value;
    // Setting a mode clears all three output latches, so outputs must be written again afterwards.
    g.out[0] = g.out[1] = g.out[2] = 0;
  } else {
    // Without bit 7 the byte changes a single bit of port 2: 0x0D sets bit 6 and 0x0C clears it,
    // leaving the mode and other bits alone.
    unsigned char bit = (unsigned char)(1 << ((value >> 1) & 7));
    if (value & 1)
      g.out[2] |= bit;
    else
      g.out[2] &= (unsigned char)~bit;
  }
}

unsigned char KaSimSTGBoard::controlRegister() const {
  return model_ == 1 ? groups_[1].out[2] : groups_[1].out[0];
}

unsigned char KaSimSTGBoard::indexSelect() const { return groups_[1].out[2]; }

bool KaSimSTGBoard::indexActive(int axis) const {
  bool activeHigh = (indexSelect() & 0x40) != 0;
  return indexLine_[axis] == activeHigh;
}

// Every edge is kept per axis, but the pair latch is set only for the selected pair: axis 5 needs
// pair 2 and then sets pairLatch_[1].
void KaSimSTGBoard::indexEdge(int axis) {
  indexLatches_ |= (unsigned char)(1 << axis);
  if (axis / 2 == ((indexSelect() >> 4) & 3)) pairLatch_[axis & 1] = true;
}

void KaSimSTGBoard::timerCommandWrite(unsigned char value) {
  int n = value >> 6;
  if (n == 3) return;  // read-back commands are not modelled
  Timer& t = timers_[n];
  int rw = (value >> 4) & 3;
  if (rw == 0) {
    // A second latch command before the first value has been read out is ignored, so the earlier
    // count survives.
    if (!t.latched) {
      t.latched = true;
      t.latch = (unsigned)(t.count & 0xFFFF);
      t.readHigh = false;
    }
    return;
  }
  t.command = value;
  t.rw = rw;
  t.mode = (value >> 1) & 7;
  // Modes 6 and 7 are the same as 2 and 3.
  if (t.mode > 5) t.mode -= 4;
  t.writeHigh = t.readHigh = t.latched = false;
  t.running = false;
  // A new command stops the timer until a count is loaded. In mode 0 the output stays low until
  // that count has run out.
  t.out = t.mode != 0;
}

void KaSimSTGBoard::timerLoad(Timer& t) {
  t.count = t.reload ? (long)t.reload : 0x10000;
  t.running = true;
  if (t.mode == 0) t.out = false;
}

void KaSimSTGBoard::timerWrite(int n, unsigned char value) {
  Timer& t = timers_[n];
  if (t.rw == 1) {
    t.reload = value;
    timerLoad(t);
  } else if (t.rw == 2) {
    t.reload = (unsigned)value << 8;
    // With a single-byte setting the one write already starts the timer, the other half being
    // zero.
    timerLoad(t);
  } else if (!t.writeHigh) {
    t.reload = (t.reload & 0xFF00) | value;
    t.writeHigh = true;
    // In mode 0 the first byte halts counting, so the timer cannot expire on a half-written value.
    // Writing 0x20 and then 0x1C loads 7200 counts, which is 1 ms on timer 2.
    if (t.mode == 0) t.running = false;
  } else {
    t.reload = (t.reload & 0x00FF) | ((unsigned)value << 8);
    t.writeHigh = false;
    timerLoad(t);
  }
}

unsigned char KaSimSTGBoard::timerRead(int n) {
  Timer& t = timers_[n];
  // A latched value is held until its last byte is read. Without a latch the two bytes can come
  // from different counts.
  unsigned value = t.latched ? t.latch : (unsigned)(t.count & 0xFFFF);
  unsigned char b;
  if (t.rw == 1) {
    b = (unsigned char)value;
    t.latched = false;
  } else if (t.rw == 2) {
    b = (unsigned char)(value >> 8);
    t.latched = false;
  } else if (!t.readHigh) {
    b = (unsigned char)value;
    t.readHigh = true;
  } else {
    b = (unsigned char)(value >> 8);
    t.readHigh = false;
    t.latched = false;
  }
  return b;
}
