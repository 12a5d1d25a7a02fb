/*
 * Drives a ServoToGo servo card of either of two models through port I/O: encoders, DACs, ADC,
 * digital ports, index pulses and timers. Init chooses the mode: until it clears wNoBoardFlag the
 * port helpers read 0 and drop writes, while the encoder and DAC calls work on the lSim arrays
 * that MotSim advances. The board test sets wModel, which selects registers and bit senses in much
 * of the code. Positions are read by EncoderLatch followed by EncReadAll, which extends the 24-bit
 * counters to 32 bits with state kept from the previous read.
 */
#include "driver/ServoToGo.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#include "ServoToGoRegisters.h"
#include "platform/KaPortIO.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "STG_LONGBYTE assumes byte 0 is the low byte");

namespace {

using namespace KaServoToGoCard;

const int kAdcPolls = 10001;
// Far beyond the longest timer-2 run of a working board; a board that stops
// answering must not hang the caller.
const long kTimer2Polls = 1000000;

// Turns a raw conversion into a signed value. With the sign bit set, the top four bits are filled
// with ones, so low bits 0xFFF give 0xFFFF, which is -1; with it clear, only the low 12 bits
// count.
inline short adcValue(unsigned short r) {
  return (r & kAdcSignBit) ? (short)(r | 0xF000) : (short)(r & 0x0FFF);
}

}  // namespace

// Register offsets of digital ports 0 to 3 (A, B, C, D) for each model. The models differ only in
// the last one, so port access has to go through PortOffset.
const unsigned short ServoToGo::aPortOffset_1[4] = {0x400, 0x402, 0x404, 0x401};
const unsigned short ServoToGo::aPortOffset_2[4] = {0x400, 0x402, 0x404, 0x405};

// The object starts without a board: wNoBoardFlag is 1, and the simulated DACs hold the zero code,
// so the simulated motors have no drive.
ServoToGo::ServoToGo()
    : wBaseAddress(0),
      byIndexPollAxis(0),
      byIndexPulsePolarity(0),
      wSaveDirs(0),
      wModel(0),
      wIrq(0),
      wNoBoardFlag(1),
      wAxesInSys(0) {
  for (int i = 0; i < 8; i++) {
    lSimDac[i] = kDacZeroCode;
    lSimEnc[i] = 0;
    lSimMotor[i] = 0;
    byOldByte2[i] = 0;
    byEncHighByte[i] = 0;
  }
}

ServoToGo::ServoToGo(unsigned short irq, unsigned short baseAddress) : ServoToGo() { Init(irq, baseAddress); }

// Interrupts stop first, then the outputs go to 0 V, and last the digital ports become inputs.
// Without a board none of these calls touches a port.
ServoToGo::~ServoToGo() {
  StopInterrupts();
  for (unsigned short n = 0; n < 8; n++) RawDAC(n, 0);
  DioDirection(0);
}

// ---------------------------------------------------------------- board

int ServoToGo::Init(unsigned short irq, unsigned short BaseAddress) {
  // Base address 0 asks for the simulation and counts as success, with wModel 0 so that the
  // model-specific branches do not apply.
  if (BaseAddress == 0) {
    wModel = 0;
    printf("wModel= %d\n", wModel);
    wBaseAddress = 0;
    wNoBoardFlag = 1;
    EncoderInit();
    return 1;
  }
  // Without privilege or its port windows the board test's first read would
  // kill the process: refuse here, keep no board and touch no port.
  if (kaIoPrivilege() != 1) {
    fprintf(stderr,
            "ServoToGo::Init(): no I/O privilege for the board at 0x%X (run as root or grant raw port "
            "access); board not used\n",
            BaseAddress);
    return 0;
  }
  if (kaMapDeviceIo(kWindowPorts, BaseAddress) == KA_MAP_DEVICE_FAILED ||
      kaMapDeviceIo(kWindowPorts, BaseAddress + kUpperWindow) == KA_MAP_DEVICE_FAILED) {
    fprintf(stderr, "ServoToGo::Init(): cannot map the ports of the board at 0x%X; board not used\n",
            BaseAddress);
    return 0;
  }
  // A failed test ends the program, so a caller that wants to go on without a board has to run
  // BrdtstOK itself beforehand.
  if (!BrdtstOK(BaseAddress)) {
    fprintf(stderr, "ServoToGo::Init(): board test failed: BrdtstOK(BaseAddress)\n");
    abort();
  }
  printf("wModel= %d\n", wModel);
  // The base address and the cleared flag must be in place before the first Out8, which would
  // otherwise drop its write.
  wBaseAddress = BaseAddress;
  wNoBoardFlag = 0;
  if (wModel == 1) {
    Out8(kDirD, kDirDInputModel1);
    SetIrq(irq);
    Out8(kIntcCommand, kIntcInit);
    Out8(kIntcMask, kIntcMaskNone);
    Out8(kIntcMask, kIntcMaskAll);
  } else {
    Out8(kDirD, kDirDInputModel2);
    SetIrq(irq);
  }
  EncoderInit();
  return 1;
}

// Reads the test register eight times and collects which 3-bit numbers appear with the valid bit
// in the upper nibble; number 5, for example, sets bit 5 (0x20) of seen. The finished pattern
// identifies the model. Ports are read directly at the given address, since wBaseAddress is not
// set yet, so the caller needs I/O privilege first. On success wModel is changed; on failure it
// keeps its old value.
int ServoToGo::BrdtstOK(unsigned short address) {
  unsigned char seen = 0;
  for (int i = 0; i < 8; i++) {
    unsigned char v = kaIn8(address + kBoardTest) >> 4;
    if (v & kBoardTestValid) seen |= (unsigned char)(1 << (v & 0x07));
  }
  if (seen == kBoardTestModel1)
    wModel = 1;
  else if (seen == kBoardTestModel2)
    wModel = 2;
  else
    return 0;
  return 1;
}

// Tries the slots from the highest address down and returns the first that passes the board test,
// with wModel set to match. A result of 0 means none was found, and Init takes that same value as
// a request for the simulation.
unsigned short ServoToGo::BaseFind() {
  for (int i = kSearchSlots - 1; i >= 0; i--) {
    unsigned short address = (unsigned short)(kSearchFirst + kSearchStep * i);
    if (BrdtstOK(address)) return address;
  }
  return 0;
}

unsigned char ServoToGo::In8(unsigned short offset) {
  return wNoBoardFlag ? 0 : kaIn8(wBaseAddress + offset);
}

unsigned short ServoToGo::In16(unsigned short offset) {
  return wNoBoardFlag ? 0 : kaIn16(wBaseAddress + offset);
}

void ServoToGo::Out8(unsigned short offset, unsigned char value) {
  if (!wNoBoardFlag) kaOut8(wBaseAddress + offset, value);
}

void ServoToGo::Out16(unsigned short offset, unsigned short value) {
  if (!wNoBoardFlag) kaOut16(wBaseAddress + offset, value);
}

unsigned short ServoToGo::PortOffset(int port) const {
  if (port < 0 || port > 3) return 0;
  if (wModel == 1) return aPortOffset_1[port];
  if (wModel == 2) return aPortOffset_2[port];
  return 0;
}

// ---------------------------------------------------------------- encoders

void ServoToGo::EncoderInit() {
  if (wNoBoardFlag) {
    wAxesInSys = 8;
    return;
  }
  // One 16-bit write carries the command to both counters of a pair, so four writes reach all
  // eight axes.
  for (int pair = 0; pair < 4; pair++)
    for (unsigned char command : kCounterSetup) Out16(kCounterControl[pair], counterPairWord(command));
  wAxesInSys = 8;
  EncoderLatch();
  STG_LONGBYTE scratch[8];
  EncReadAll(scratch);
  // The first read had no earlier value to compare with, so its high bytes are replaced here by
  // plain sign extension. A counter at 0xFFFFFE gets high byte 0xFF and reads as -2.
  for (int axis = 0; axis < 8; axis++) {
    byOldByte2[axis] = scratch[axis].byte[2];
    byEncHighByte[axis] = (scratch[axis].byte[2] & 0x80) ? 0xFF : 0x00;
  }
}

// Copies all the running counters to their output latches, so that the three bytes EncReadAll
// fetches for an axis belong to one moment. Call it before each EncReadAll, which does not latch
// by itself.
void ServoToGo::EncoderLatch() {
  if (wNoBoardFlag) return;
  const unsigned short word = counterPairWord(kCounterLatch);
  for (int pair = 0; pair < 4; pair++) Out16(kCounterControl[pair], word);
}

void ServoToGo::EncoderResetAddr() {
  if (wNoBoardFlag) return;
  const unsigned short word = counterPairWord(kCounterResetPointer);
  for (int pair = 0; pair < 4; pair++) Out16(kCounterControl[pair], word);
}

// Fills eight elements, so counts must have room for all axes. Each 16-bit read brings one byte
// for two axes, the even axis in the low half and the odd axis in the high half, from the low byte
// of the count upwards.
void ServoToGo::EncReadAll(STG_LONGBYTE* counts) {
  if (wNoBoardFlag) {
    for (int axis = 0; axis < 8; axis++) counts[axis].count = lSimEnc[axis];
    return;
  }
  EncoderResetAddr();
  for (int k = 0; k < 3; k++) {
    for (int pair = 0; pair < 4; pair++) {
      unsigned short w = In16(kCounterData[pair]);
      counts[2 * pair].byte[k] = (unsigned char)(w & 0xFF);
      counts[2 * pair + 1].byte[k] = (unsigned char)(w >> 8);
    }
  }
  // The top two bits of the 24-bit count reveal a wrap. Going from 11 to 00 means it passed
  // 0xFFFFFF upwards and the high byte grows by one; 00 to 11 is the reverse. This holds as long
  // as an axis moves less than a quarter of the range, 0x400000 counts, between two reads.
  for (int axis = 0; axis < 8; axis++) {
    unsigned char oldTop = byOldByte2[axis] & 0xC0;
    unsigned char newTop = counts[axis].byte[2] & 0xC0;
    if (oldTop == 0xC0 && newTop == 0x00)
      byEncHighByte[axis]++;
    else if (oldTop == 0x00 && newTop == 0xC0)
      byEncHighByte[axis]--;
    counts[axis].byte[3] = byEncHighByte[axis];
    byOldByte2[axis] = counts[axis].byte[2];
  }
}

void ServoToGo::SetEncoderCounts(unsigned short axis, int32_t count) {
  if (axis > 7) return;
  STG_LONGBYTE c;
  c.count = count;
  if (wNoBoardFlag) {
    lSimEnc[axis] = count;
    return;
  }
  // The card takes only the low three bytes, low byte first, and the load command then moves them
  // into the counter.
  unsigned short data = counterDataOffset(axis);
  Out8(data, c.byte[0]);
  Out8(data, c.byte[1]);
  Out8(data, c.byte[2]);
  Out8(counterControlOffset(axis), kCounterLoadPreset);
  // The fourth byte lives only in software. Storing it with byte 2 keeps the next read from seeing
  // a false wrap: after setting -1, one count up goes from 0xFFFFFF to 0, the high byte rolls from
  // 0xFF to 0x00, and the result is 0.
  byEncHighByte[axis] = c.byte[3];
  byOldByte2[axis] = c.byte[2];
}

// ---------------------------------------------------------------- DAC

void ServoToGo::RawDAC(unsigned short axis, int32_t count) {
  if (axis > 7) return;
  // The output is inverted around the zero code 0x1000: count 1000 gives code 3096, and count 5000
  // gives -904, which is limited to 0. The 64-bit subtraction keeps extreme counts from
  // overflowing before the limits apply.
  long long code = (long long)kDacZeroCode - count;
  if (code < 0) code = 0;
  if (code > kDacMaxCode) code = kDacMaxCode;
  if (wNoBoardFlag) {
    lSimDac[axis] = (int32_t)code;
    return;
  }
  Out16(kDac0 + 2 * axis, (unsigned short)code);
}

// ---------------------------------------------------------------- digital I/O

void ServoToGo::DioDirection(unsigned short mask) {
  if (wNoBoardFlag) return;
  unsigned char dir = kDirAllInputs;
  // Port A must be tested first because it assigns the whole direction byte; the tests after it
  // only clear bits in it.
  if (mask & kMaskA) dir = kDirAOutput;
  if (mask & kMaskB) dir &= ~kDirBOutputClears;
  if (mask & kMaskCLow) dir &= ~kDirCLowOutputClears;
  if (mask & kMaskCHigh) dir &= ~kDirCHighOutputClears;
  Out8(kDirABC, dir);
  SetDDir(mask);
  wSaveDirs = mask;
}

// Changes only the ports in mask and keeps the directions of the rest, by editing the saved mask
// and applying it whole.
void ServoToGo::DioDirection(unsigned short mask, unsigned short nDirection) {
  assert(nDirection <= 1);
  if (nDirection)
    wSaveDirs |= mask;
  else
    wSaveDirs &= (unsigned short)~mask;
  DioDirection(wSaveDirs);
}

void ServoToGo::SetDDir(unsigned short mask) {
  if (wModel == 1) {
    // A new direction byte clears the outputs that share it: keep the
    // control register, and hold off interrupts meanwhile.
    unsigned char control = In8(kControl1);
    unsigned char imr = In8(kIntcMask);
    Out8(kIntcMask, kIntcMaskAll);
    Out8(kDirD, (mask & (kMaskDLow | kMaskDHigh)) ? kDirDOutputModel1 : kDirDInputModel1);
    Out8(kControl1, control);
    Out8(kIntcMask, imr);
  } else if (wModel == 2) {
    // As for model 1, the control register is read before the direction byte is written and put
    // back afterwards.
    unsigned char control = In8(kControl2);
    unsigned char dir = kDirDInputModel2;
    if (mask & kMaskDLow) dir = kDirDLowOutputModel2;
    if (mask & kMaskDHigh) dir &= ~kDirDHighOutputModel2Clears;
    unsigned char c = In8(kIntc2);
    Out8(kIntc2, (unsigned char)((c & 0x08) | 0xF0));
    Out8(kDirD, dir);
    Out8(kControl2, control);
    Out8(kIntc2, (unsigned char)(c | 0xF0));
  }
}

// Byte n of bits goes to port n: 0x00FF0001 writes 0x01 to port 0, 0xFF to port 2 and 0 to ports 1
// and 3.
void ServoToGo::RawDO(uint32_t bits) {
  if (wNoBoardFlag) return;
  for (int port = 0; port < 4; port++) Out8(PortOffset(port), (unsigned char)(bits >> (8 * port)));
}

// Reads the port, changes one bit and writes the byte back, so the other seven stay as they were
// read. Only a setting of exactly 1 sets the bit; other values clear it.
void ServoToGo::RawDO(unsigned char bit, unsigned char setting, unsigned short port) {
  if (wNoBoardFlag || port > 3 || bit > 7) return;
  unsigned short offset = PortOffset(port);
  unsigned char b = In8(offset);
  if (setting == 1)
    b |= (unsigned char)(1 << bit);
  else
    b &= (unsigned char)~(1 << bit);
  Out8(offset, b);
}

void ServoToGo::RawDO(unsigned char byte, short port) {
  if (wNoBoardFlag || port < 0 || port > 3) return;
  Out8(PortOffset(port), byte);
}

uint32_t ServoToGo::RawDI() {
  if (wNoBoardFlag) return 0;
  uint32_t bits = 0;
  for (int port = 0; port < 4; port++) bits |= (uint32_t)In8(PortOffset(port)) << (8 * port);
  return bits;
}

// Returns the bit in its place, so a set bit 3 reads as 8. The overload taking two ints shifts it
// down and returns 0 or 1, so the argument types decide which form a caller gets.
unsigned char ServoToGo::RawDI(unsigned char bit, short port) {
  if (port < 0 || port > 3 || bit > 7) return 0;
  return In8(PortOffset(port)) & (unsigned char)(1 << bit);
}

unsigned char ServoToGo::RawDI(short port) {
  if (port < 0 || port > 3) return 0;
  return In8(PortOffset(port));
}

int ServoToGo::RawDI(int port, int bit) {
  if (port < 0 || port > 3 || bit < 0 || bit > 7) return 0;
  return (In8(PortOffset(port)) >> bit) & 1;
}

// Raises the hand bit and leaves the rest of its port alone; HandClose lowers the same bit. The
// port must have been made an output through DioDirection.
int ServoToGo::HandOpen() {
  if (wNoBoardFlag) return 0;
  RawDO(kHandBit, 1, kHandPort);
  return 1;
}

int ServoToGo::HandClose() {
  if (wNoBoardFlag) return 0;
  RawDO(kHandBit, 0, kHandPort);
  return 1;
}

// ---------------------------------------------------------------- ADC

void ServoToGo::StartADC(unsigned short channel) {
  if (wNoBoardFlag || channel > 7) return;
  // Model 1 addresses the channel by port, while model 2 takes it from the control register, where
  // channel 5 becomes 0x50. Either way a timer-2 delay separates choosing the channel from the
  // write that starts the conversion.
  if (wModel == 1) {
    In16(kAdc0 + 2 * channel);
    Timer2Delay(28);
    Out16(kAdc0 + 2 * channel, 0);
  } else {
    unsigned char old = In8(kControl2);
    Out8(kControl2,
         (unsigned char)((channel << 4) | kControlAutoZero | kControl2Calibrate | (old & kControl2IrqBits)));
    Timer2Delay(28);
    Out16(kAdc0, 0);
  }
}

// Waits for the conversion begun by StartADC. The wait is bounded, and when the polls run out the
// result register is read all the same.
short ServoToGo::SpinReadADC(unsigned short channel) {
  if (wNoBoardFlag) return 0;
  if (channel > 7) return -1;
  if (wModel == 1) {
    for (int i = 0; i < kAdcPolls; i++)
      if (CurrentIRR() & kIrrAdcDone) break;
    return adcValue(In16(kAdc0 + 2 * channel));
  }
  for (int i = 0; i < kAdcPolls; i++)
    if (!(In8(kBoardTest) & kAdcBusyModel2)) break;
  return adcValue(In16(kAdc0));
}

// Does not wait: returns 0 once value has been filled, and 1 while the converter is busy or for a
// channel above 7, leaving value untouched. Without a board it reports a reading of 0 at once.
int ServoToGo::ReadADC(unsigned short channel, short& value) {
  if (wNoBoardFlag) {
    value = 0;
    return 0;
  }
  if (channel > 7) return 1;
  if (wModel == 1) {
    if (!(CurrentIRR() & kIrrAdcDone)) return 1;
  } else {
    if (In8(kBoardTest) & kAdcBusyModel2) return 1;
  }
  value = adcValue(In16(kAdcResult));
  return 0;
}

// Runs a whole conversion: start, a fixed delay, then polling ReadADC until it delivers. If the
// polls run out the result is 0.
short ServoToGo::GetADC(unsigned short channel) {
  if (wNoBoardFlag || channel > 7) return 0;
  StartADC(channel);
  Timer2Delay(150);
  short value = 0;
  for (int i = 0; i < kAdcPolls; i++)
    if (ReadADC(channel, value) == 0) return value;
  return 0;
}

// The auto-zero bit has opposite senses on the two models: clearing it turns the function on for
// model 1, setting it does so for model 2.
void ServoToGo::AutoZeroAdc() {
  if (wModel == 1)
    Out8(kControl1, In8(kControl1) & ~kControlAutoZero);
  else if (wModel == 2)
    Out8(kControl2, In8(kControl2) | kControlAutoZero);
}

void ServoToGo::DontAutoZeroAdc() {
  if (wModel == 1)
    Out8(kControl1, In8(kControl1) | kControlAutoZero);
  else if (wModel == 2)
    Out8(kControl2, In8(kControl2) & ~kControlAutoZero);
}

void ServoToGo::CalADC() {
  if (wModel != 2) return;
  unsigned char b = In8(kControl2) & kControl2IrqBits;
  // The calibrate bit is written low and then high, with just the interrupt bits carried over from
  // the control register.
  Out8(kControl2, b);
  Out8(kControl2, b | kControl2Calibrate);
}

// ---------------------------------------------------------------- index pulse

void ServoToGo::SelectIndexAxis(unsigned char axis, unsigned char polarity) {
  byIndexPollAxis = axis;
  byIndexPulsePolarity = polarity;
  // Only the axis pair goes to the card: axis 5 gives (5 & 6) << 3 = 0x20, the same as axis 4. The
  // odd or even half is chosen later, when IndexPulse and IndexPulseLatch pick their request bit
  // from byIndexPollAxis.
  unsigned char b = (In8(kIndexSelect) & kIndexKeepBits) | (unsigned char)((axis & 6) << 3);
  if (polarity) b |= kIndexPolarity;
  Out8(kIndexSelect, b);
  // Clearing the latch last keeps a pulse caught under the old selection from being reported for
  // the new axis.
  ResetIndexLatch();
}

void ServoToGo::SelectIndexAxis(unsigned char axis) { SelectIndexAxis(axis, byIndexPulsePolarity); }

void ServoToGo::SelectIndexOrExtLatch(unsigned char mask) { Out8(kIntcMask, mask); }

void ServoToGo::EnableCounterLatchOnIndexOrExt(unsigned char mask) { Out8(kIntcCommand, mask); }

// The reads are made for their effect on the latch, so their values are dropped and neither may be
// removed as unused.
void ServoToGo::ResetIndexLatch() {
  In8(kDirD);
  In8(kBoardTest);
}

void ServoToGo::ResetIndexLatches(unsigned char mask) { Out8(kIndexLatches, mask); }

int ServoToGo::IndexPulseLatch() {
  unsigned char irr = CurrentIRR();
  unsigned char bit = (byIndexPollAxis & 1) ? kIrrIndexLatchOdd : kIrrIndexLatchEven;
  return (irr & bit) ? 1 : 0;
}

// Reports the present level, inverted when the selected polarity is 0, whereas IndexPulseLatch
// reports the latched request without regard to polarity.
int ServoToGo::IndexPulse() {
  unsigned char irr = CurrentIRR();
  unsigned char bit = (byIndexPollAxis & 1) ? kIrrIndexPulseOdd : kIrrIndexPulseEven;
  bool on = (irr & bit) != 0;
  if (byIndexPulsePolarity == 0) on = !on;
  return on ? 1 : 0;
}

// The cast makes the byte signed, so a register value of 0x80 is returned as -128; the two getters
// below do the same.
short ServoToGo::GetIndexLatches() { return (signed char)In8(kIndexLatches); }

short ServoToGo::GetSELDI() { return (signed char)In8(kIntcMask); }

short ServoToGo::GetIDLEN() { return (signed char)In8(kIntcCommand); }

// ---------------------------------------------------------------- timers, interrupts

void ServoToGo::SelectInterruptPeriod(int32_t period) {
  if (wNoBoardFlag) return;
  if (period != -1) {
    Out8(kTimerCommand, kTimer1Prescaler);
    Out8(kTimer1, kTimer1Divisor);
  } else {
    Out8(kTimerCommand, kTimer1Slowest);
    Out8(kTimer1, 0xFF);
    Out8(kTimer1, 0xFF);
  }
  // Timer 0 is programmed only for a period listed in kPeriods. For other values it keeps its
  // former setting, although timer 1 has already been rewritten above.
  for (unsigned i = 0; i < sizeof kPeriods / sizeof kPeriods[0]; i++) {
    if (kPeriods[i] == period) {
      Out8(kTimerCommand, kTimer0Periodic);
      Out8(kTimer0, (unsigned char)(kPeriodCounts[i] & 0xFF));
      Out8(kTimer0, (unsigned char)(kPeriodCounts[i] >> 8));
      return;
    }
  }
}

void ServoToGo::StartInterrupts() {
  if (wNoBoardFlag) return;
  if (wModel == 1)
    Out8(kIntcMask, kIntcMaskAllButTimer);
  else
    Out8(kIntc2, kIntc2Start);
}

void ServoToGo::StopInterrupts() {
  if (wNoBoardFlag) return;
  if (wModel == 1)
    Out8(kIntcMask, kIntcMaskAll);
  else
    Out8(kIntc2, kIntc2Stop);
}

// A line missing from the table gets the fallback code, and wIrq then records the fallback line
// instead of the requested one. The control register is written whole, not merged with its old
// contents.
void ServoToGo::SetIrq(unsigned short line) {
  if (wNoBoardFlag) return;
  wIrq = line;
  unsigned char code = kIrqUnlistedCode;
  bool listed = false;
  for (unsigned i = 0; i < sizeof kIrqLines / sizeof kIrqLines[0]; i++) {
    if (kIrqLines[i] == line) {
      code = kIrqCodes[i];
      listed = true;
    }
  }
  if (!listed) wIrq = kIrqUnlistedLine;
  if (wModel == 1)
    Out8(kControl1, kControlIrqModel1 | code);
  else
    Out8(kControl2, kControlIrqModel2 | code);
}

// The command selects the request register for the next read of the same port, so the write must
// come directly before the read.
unsigned char ServoToGo::CurrentIRR() {
  Out8(kIntcCommand, kIrrSelect);
  return In8(kIntcCommand);
}

// The mask is read back from the mask register itself, so that masking the
// timer leaves every other request as it was.
void ServoToGo::MaskTimer2Interrupt() {
  if (wModel == 1)
    Out8(kIntcMask, In8(kIntcMask) | kIntcMaskTimer2);
  else if (wModel == 2)
    Out8(kIntc2, In8(kIntc2) & ~kIntc2Timer2Enable);
}

void ServoToGo::UnMaskTimer2Interrupt() {
  if (wModel == 1)
    Out8(kIntcMask, In8(kIntcMask) & ~kIntcMaskTimer2);
  else if (wModel == 2)
    Out8(kIntc2, In8(kIntc2) | kIntc2Timer2Enable);
}

void ServoToGo::StopTimer() { Out8(kTimerCommand, kTimerStop); }

// Loads timer 2 for a single run, low byte before high byte; StartTimer2RTI loads it the same way
// for repeated runs.
void ServoToGo::StartTimer2TerminalCount(unsigned short count) {
  if (wNoBoardFlag) return;
  Out8(kTimerCommand, kTimer2OneShot);
  Out8(kTimer2, (unsigned char)(count & 0xFF));
  Out8(kTimer2, (unsigned char)(count >> 8));
}

void ServoToGo::StartTimer2RTI(unsigned short count) {
  if (wNoBoardFlag) return;
  Out8(kTimerCommand, kTimer2Periodic);
  Out8(kTimer2, (unsigned char)(count & 0xFF));
  Out8(kTimer2, (unsigned char)(count >> 8));
}

// The latch command freezes the count first, so both bytes come from the same moment even while
// the timer runs; 0x34 then 0x12 gives 0x1234.
unsigned short ServoToGo::ReadTimer2TerminalCount() {
  Out8(kTimerCommand, kTimer2Latch);
  unsigned short lo = In8(kTimer2);
  unsigned short hi = In8(kTimer2);
  return (unsigned short)(lo | (hi << 8));
}

// A result of 0 lets Timer2Delay stop waiting. Model 1 gives it once the timer-2 request bit is
// set; without a board it comes at once, so delays take no time.
int ServoToGo::PollTimer2() {
  if (wNoBoardFlag) return 0;
  if (wModel == 1) {
    Out8(kIntcCommand, kIrrSelect);
    return (In8(kIntcCommand) & kIrrTimer2) ? 0 : 1;
  }
  unsigned char b = In8(kIntc2);
  if (b & kIntc2Timer2Flag) {
    Out8(kIntc2, (unsigned char)((b & 0x0F) | 0xD0));
    return 1;
  }
  return 0;
}

void ServoToGo::Timer2Delay(unsigned short count) {
  StartTimer2TerminalCount(count);
  for (long i = 0; i < kTimer2Polls; i++)
    if (!PollTimer2()) return;
}

// ---------------------------------------------------------------- no board

// Each motor follows its DAC output (the count, 0x1000 minus the code) with a
// first-order lag whose time constant doubles from axis to axis, and its
// simulated count integrates the motor's speed. The divisions truncate
// towards zero so that a DAC at count 0 lets every motor come to rest
// whichever way it was turning.
void ServoToGo::MotSim() {
  for (int i = 0; i < 8; i++) {
    int32_t drive = kDacZeroCode - lSimDac[i];
    // With a steady count of 1000, axis 0 aims at 1024000 and gains 64000 in the first step, which
    // moves its simulated count by 64000 / 2048 = 31; its speed then levels off near 500 counts a
    // call.
    lSimMotor[i] += (drive * 1024 - lSimMotor[i]) / (1 << (i + 4));
    // The sum is formed unsigned so that a count running past the 32-bit range wraps round instead
    // of overflowing a signed value.
    lSimEnc[i] = (int32_t)((uint32_t)lSimEnc[i] + (uint32_t)(lSimMotor[i] / 2048));
  }
}
