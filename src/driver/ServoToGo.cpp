#include "driver/ServoToGo.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/KaPortIO.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "STG_LONGBYTE assumes byte 0 is the low byte");

namespace {

// Counter data words (even axis in the low byte, odd axis in the high byte)
// and the matching command words, one per pair of axes.
const unsigned short CNT_DATA[4] = {0x00, 0x04, 0x08, 0x0C};
const unsigned short CNT_CTRL[4] = {0x02, 0x06, 0x0A, 0x0E};
const unsigned char CNT_RESET_POINTER = 0x01;
const unsigned char CNT_LATCH = 0x03;
const unsigned char CNT_LOAD_PRESET = 0x09;

const unsigned short DAC0 = 0x10;

const unsigned short BOARD_TEST = 0x403;  // also ADC busy on model 2
const unsigned short INDEX_SELECT = 0x405;
const unsigned short DIR_ABC = 0x406;
const unsigned short DIR_D = 0x407;
const unsigned short TIMER0 = 0x408;
const unsigned short TIMER1 = 0x40A;
const unsigned short TIMER2 = 0x40C;
const unsigned short TIMER_CMD = 0x40E;
const unsigned short INTC_CMD = 0x409;   // model 1 interrupt controller; IDLEN
const unsigned short INTC_MASK = 0x40B;  // model 1 interrupt mask; SELDI
const unsigned short INDEX_LATCHES = 0x40D;
const unsigned short INTC2 = 0x40F;  // model 2 interrupt control and status
const unsigned short ADC0 = 0x410;
const unsigned short ADC_RESULT = 0x412;

const unsigned short CONTROL_1 = 0x405;
const unsigned short CONTROL_2 = 0x401;

const unsigned char IRR_SELECT = 0x0A;

const int ADC_POLLS = 10001;
// Far beyond the longest timer-2 run of a working board; a board that stops
// answering must not hang the caller.
const long TIMER2_POLLS = 1000000;

const int32_t PERIODS[] = {500, 1000, 2000, 3000, 4000, 5000, 10000, 100000, 1000000, -1};
const unsigned short PERIOD_COUNTS[] = {20, 40, 80, 120, 160, 200, 400, 4000, 40000, 0xFFFF};

const unsigned short IRQ_LINES[] = {3, 5, 7, 9, 10, 11, 12, 15};
const unsigned char IRQ_CODES[] = {0, 4, 2, 6, 5, 7, 3, 1};

// First-order lag state of the no-board motors, shared by every object.
int32_t motSimState_G[8];

inline unsigned short dataOffset(unsigned short axis) { return 4 * (axis / 2) + (axis % 2); }

inline short adcValue(unsigned short r) {
  return (r & 0x1000) ? (short)(r | 0xF000) : (short)(r & 0x0FFF);
}

}  // namespace

const unsigned short ServoToGo::aPortOffset_1[4] = {0x400, 0x402, 0x404, 0x401};
const unsigned short ServoToGo::aPortOffset_2[4] = {0x400, 0x402, 0x404, 0x405};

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
    lSimDac[i] = 0x1000;
    lSimEnc[i] = 0;
    byOldByte2[i] = 0;
    byEncHighByte[i] = 0;
  }
}

ServoToGo::ServoToGo(unsigned short irq, unsigned short baseAddress) : ServoToGo() {
  Init(irq, baseAddress);
}

ServoToGo::~ServoToGo() {
  StopInterrupts();
  for (unsigned short n = 0; n < 8; n++) RawDAC(n, 0);
  DioDirection(0);
}

// ---------------------------------------------------------------- board

int ServoToGo::Init(unsigned short irq, unsigned short BaseAddress) {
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
    fprintf(stderr, "ServoToGo::Init(): no I/O privilege for the board at 0x%X (run as root or grant raw port access); board not used\n",
            BaseAddress);
    return 0;
  }
  if (kaMapDeviceIo(32, BaseAddress) == KA_MAP_DEVICE_FAILED ||
      kaMapDeviceIo(32, BaseAddress + 0x400) == KA_MAP_DEVICE_FAILED) {
    fprintf(stderr, "ServoToGo::Init(): cannot map the ports of the board at 0x%X; board not used\n", BaseAddress);
    return 0;
  }
  if (!BrdtstOK(BaseAddress)) {
    fprintf(stderr, "ServoToGo::Init(): board test failed: BrdtstOK(BaseAddress)\n");
    abort();
  }
  printf("wModel= %d\n", wModel);
  wBaseAddress = BaseAddress;
  wNoBoardFlag = 0;
  if (wModel == 1) {
    Out8(DIR_D, 0x92);
    SetIrq(irq);
    Out8(INTC_CMD, 0x1A);
    Out8(INTC_MASK, 0x00);
    Out8(INTC_MASK, 0xFF);
  } else {
    Out8(DIR_D, 0x8B);
    SetIrq(irq);
  }
  EncoderInit();
  return 1;
}

int ServoToGo::BrdtstOK(unsigned short address) {
  unsigned char seen = 0;
  for (int i = 0; i < 8; i++) {
    unsigned char v = kaIn8(address + BOARD_TEST) >> 4;
    if (v & 0x08) seen |= (unsigned char)(1 << (v & 0x07));
  }
  if (seen == 0x75)
    wModel = 1;
  else if (seen == 0x74)
    wModel = 2;
  else
    return 0;
  return 1;
}

unsigned short ServoToGo::BaseFind() {
  for (int i = 15; i >= 0; i--) {
    unsigned short address = (unsigned short)(0x200 + 32 * i);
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
  for (int pair = 0; pair < 4; pair++) {
    Out16(CNT_CTRL[pair], 0x0303);
    Out16(CNT_CTRL[pair], 0x6868);
    Out16(CNT_CTRL[pair], 0x8080);
    Out16(CNT_CTRL[pair], 0xC3C3);
  }
  wAxesInSys = 8;
  EncoderLatch();
  STG_LONGBYTE scratch[8];
  EncReadAll(scratch);
  for (int axis = 0; axis < 8; axis++) {
    byOldByte2[axis] = scratch[axis].byte[2];
    byEncHighByte[axis] = (scratch[axis].byte[2] & 0x80) ? 0xFF : 0x00;
  }
}

void ServoToGo::EncoderLatch() {
  if (wNoBoardFlag) return;
  const unsigned short word = CNT_LATCH | (CNT_LATCH << 8);
  for (int pair = 0; pair < 4; pair++) Out16(CNT_CTRL[pair], word);
}

void ServoToGo::EncoderResetAddr() {
  if (wNoBoardFlag) return;
  const unsigned short word = CNT_RESET_POINTER | (CNT_RESET_POINTER << 8);
  for (int pair = 0; pair < 4; pair++) Out16(CNT_CTRL[pair], word);
}

void ServoToGo::EncReadAll(STG_LONGBYTE* counts) {
  if (wNoBoardFlag) {
    for (int axis = 0; axis < 8; axis++) counts[axis].count = lSimEnc[axis];
    return;
  }
  EncoderResetAddr();
  for (int k = 0; k < 3; k++) {
    for (int pair = 0; pair < 4; pair++) {
      unsigned short w = In16(CNT_DATA[pair]);
      counts[2 * pair].byte[k] = (unsigned char)(w & 0xFF);
      counts[2 * pair + 1].byte[k] = (unsigned char)(w >> 8);
    }
  }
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
  unsigned short data = dataOffset(axis);
  Out8(data, c.byte[0]);
  Out8(data, c.byte[1]);
  Out8(data, c.byte[2]);
  Out8(data + 2, CNT_LOAD_PRESET);
  byEncHighByte[axis] = c.byte[3];
  byOldByte2[axis] = c.byte[2];
}

// ---------------------------------------------------------------- DAC

void ServoToGo::RawDAC(unsigned short axis, int32_t count) {
  if (axis > 7) return;
  long long code = 0x1000LL - count;
  if (code < 0) code = 0;
  if (code > 0x1FFF) code = 0x1FFF;
  if (wNoBoardFlag) {
    lSimDac[axis] = (int32_t)code;
    return;
  }
  Out16(DAC0 + 2 * axis, (unsigned short)code);
}

// ---------------------------------------------------------------- digital I/O

void ServoToGo::DioDirection(unsigned short mask) {
  if (wNoBoardFlag) return;
  unsigned char dir = 0x9B;  // every port an input
  if (mask & 0x01) dir = 0x8B;
  if (mask & 0x02) dir &= ~0x02;
  if (mask & 0x04) dir &= ~0x01;
  if (mask & 0x08) dir &= ~0x08;
  Out8(DIR_ABC, dir);
  SetDDir(mask);
  wSaveDirs = mask;
}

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
    unsigned char control = In8(CONTROL_1);
    unsigned char imr = In8(INTC_MASK);
    Out8(INTC_MASK, 0xFF);
    Out8(DIR_D, (mask & 0x30) ? 0x82 : 0x92);
    Out8(CONTROL_1, control);
    Out8(INTC_MASK, imr);
  } else if (wModel == 2) {
    unsigned char control = In8(CONTROL_2);
    unsigned char dir = 0x8B;
    if (mask & 0x10) dir = 0x8A;
    if (mask & 0x20) dir &= ~0x08;
    unsigned char c = In8(INTC2);
    Out8(INTC2, (unsigned char)((c & 0x08) | 0xF0));
    Out8(DIR_D, dir);
    Out8(CONTROL_2, control);
    Out8(INTC2, (unsigned char)(c | 0xF0));
  }
}

void ServoToGo::RawDO(uint32_t bits) {
  if (wNoBoardFlag) return;
  for (int port = 0; port < 4; port++) Out8(PortOffset(port), (unsigned char)(bits >> (8 * port)));
}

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

int ServoToGo::HandOpen() {
  if (wNoBoardFlag) return 0;
  RawDO(0, 1, 2);
  return 1;
}

int ServoToGo::HandClose() {
  if (wNoBoardFlag) return 0;
  RawDO(0, 0, 2);
  return 1;
}

// ---------------------------------------------------------------- ADC

void ServoToGo::StartADC(unsigned short channel) {
  if (wNoBoardFlag || channel > 7) return;
  if (wModel == 1) {
    In16(ADC0 + 2 * channel);
    Timer2Delay(28);
    Out16(ADC0 + 2 * channel, 0);
  } else {
    unsigned char old = In8(CONTROL_2);
    Out8(CONTROL_2, (unsigned char)((channel << 4) | 0x88 | (old & 0x07)));
    Timer2Delay(28);
    Out16(ADC0, 0);
  }
}

short ServoToGo::SpinReadADC(unsigned short channel) {
  if (wNoBoardFlag) return 0;
  if (channel > 7) return -1;
  if (wModel == 1) {
    for (int i = 0; i < ADC_POLLS; i++)
      if (CurrentIRR() & 0x08) break;
    return adcValue(In16(ADC0 + 2 * channel));
  }
  for (int i = 0; i < ADC_POLLS; i++)
    if (!(In8(BOARD_TEST) & 0x08)) break;
  return adcValue(In16(ADC0));
}

int ServoToGo::ReadADC(unsigned short channel, short& value) {
  if (wNoBoardFlag) {
    value = 0;
    return 0;
  }
  if (channel > 7) return 1;
  if (wModel == 1) {
    if (!(CurrentIRR() & 0x08)) return 1;
  } else {
    if (In8(BOARD_TEST) & 0x08) return 1;
  }
  value = adcValue(In16(ADC_RESULT));
  return 0;
}

short ServoToGo::GetADC(unsigned short channel) {
  if (wNoBoardFlag || channel > 7) return 0;
  StartADC(channel);
  Timer2Delay(150);
  short value = 0;
  for (int i = 0; i < ADC_POLLS; i++)
    if (ReadADC(channel, value) == 0) return value;
  return 0;
}

void ServoToGo::AutoZeroAdc() {
  if (wModel == 1)
    Out8(CONTROL_1, In8(CONTROL_1) & 0x7F);
  else if (wModel == 2)
    Out8(CONTROL_2, In8(CONTROL_2) | 0x80);
}

void ServoToGo::DontAutoZeroAdc() {
  if (wModel == 1)
    Out8(CONTROL_1, In8(CONTROL_1) | 0x80);
  else if (wModel == 2)
    Out8(CONTROL_2, In8(CONTROL_2) & 0x7F);
}

void ServoToGo::CalADC() {
  if (wModel != 2) return;
  unsigned char b = In8(CONTROL_2) & 0x07;
  Out8(CONTROL_2, b);
  Out8(CONTROL_2, b | 0x08);
}

// ---------------------------------------------------------------- index pulse

void ServoToGo::SelectIndexAxis(unsigned char axis, unsigned char polarity) {
  byIndexPollAxis = axis;
  byIndexPulsePolarity = polarity;
  unsigned char b = (In8(INDEX_SELECT) & 0x8F) | (unsigned char)((axis & 6) << 3);
  if (polarity) b |= 0x40;
  Out8(INDEX_SELECT, b);
  ResetIndexLatch();
}

void ServoToGo::SelectIndexAxis(unsigned char axis) { SelectIndexAxis(axis, byIndexPulsePolarity); }

void ServoToGo::SelectIndexOrExtLatch(unsigned char mask) { Out8(INTC_MASK, mask); }

void ServoToGo::EnableCounterLatchOnIndexOrExt(unsigned char mask) { Out8(INTC_CMD, mask); }

void ServoToGo::ResetIndexLatch() {
  In8(DIR_D);
  In8(BOARD_TEST);
}

void ServoToGo::ResetIndexLatches(unsigned char mask) { Out8(INDEX_LATCHES, mask); }

int ServoToGo::IndexPulseLatch() {
  unsigned char irr = CurrentIRR();
  unsigned char bit = (byIndexPollAxis & 1) ? 0x10 : 0x20;
  return (irr & bit) ? 1 : 0;
}

int ServoToGo::IndexPulse() {
  unsigned char irr = CurrentIRR();
  unsigned char bit = (byIndexPollAxis & 1) ? 0x40 : 0x80;
  bool on = (irr & bit) != 0;
  if (byIndexPulsePolarity == 0) on = !on;
  return on ? 1 : 0;
}

short ServoToGo::GetIndexLatches() { return (signed char)In8(INDEX_LATCHES); }

short ServoToGo::GetSELDI() { return (signed char)In8(INTC_MASK); }

short ServoToGo::GetIDLEN() { return (signed char)In8(INTC_CMD); }

// ---------------------------------------------------------------- timers, interrupts

void ServoToGo::SelectInterruptPeriod(int32_t period) {
  if (wNoBoardFlag) return;
  if (period != -1) {
    Out8(TIMER_CMD, 0x56);
    Out8(TIMER1, 0xB4);
  } else {
    Out8(TIMER_CMD, 0x76);
    Out8(TIMER1, 0xFF);
    Out8(TIMER1, 0xFF);
  }
  for (unsigned i = 0; i < sizeof PERIODS / sizeof PERIODS[0]; i++) {
    if (PERIODS[i] == period) {
      Out8(TIMER_CMD, 0x34);
      Out8(TIMER0, (unsigned char)(PERIOD_COUNTS[i] & 0xFF));
      Out8(TIMER0, (unsigned char)(PERIOD_COUNTS[i] >> 8));
      return;
    }
  }
}

void ServoToGo::StartInterrupts() {
  if (wNoBoardFlag) return;
  if (wModel == 1)
    Out8(INTC_MASK, 0xFB);
  else
    Out8(INTC2, 0x09);
}

void ServoToGo::StopInterrupts() {
  if (wNoBoardFlag) return;
  if (wModel == 1)
    Out8(INTC_MASK, 0xFF);
  else
    Out8(INTC2, 0x08);
}

void ServoToGo::SetIrq(unsigned short line) {
  if (wNoBoardFlag) return;
  wIrq = line;
  unsigned char code = 4;
  bool listed = false;
  for (unsigned i = 0; i < sizeof IRQ_LINES / sizeof IRQ_LINES[0]; i++) {
    if (IRQ_LINES[i] == line) {
      code = IRQ_CODES[i];
      listed = true;
    }
  }
  if (!listed) wIrq = 5;
  if (wModel == 1)
    Out8(CONTROL_1, 0x80 | code);
  else
    Out8(CONTROL_2, 0x88 | code);
}

unsigned char ServoToGo::CurrentIRR() {
  Out8(INTC_CMD, IRR_SELECT);
  return In8(INTC_CMD);
}

// The mask is read back from the mask register itself, so that masking the
// timer leaves every other request as it was.
void ServoToGo::MaskTimer2Interrupt() {
  if (wModel == 1)
    Out8(INTC_MASK, In8(INTC_MASK) | 0x01);
  else if (wModel == 2)
    Out8(INTC2, In8(INTC2) & ~0x02);
}

void ServoToGo::UnMaskTimer2Interrupt() {
  if (wModel == 1)
    Out8(INTC_MASK, In8(INTC_MASK) & ~0x01);
  else if (wModel == 2)
    Out8(INTC2, In8(INTC2) | 0x02);
}

void ServoToGo::StopTimer() { Out8(TIMER_CMD, 0x02); }

void ServoToGo::StartTimer2TerminalCount(unsigned short count) {
  if (wNoBoardFlag) return;
  Out8(TIMER_CMD, 0xB0);
  Out8(TIMER2, (unsigned char)(count & 0xFF));
  Out8(TIMER2, (unsigned char)(count >> 8));
}

void ServoToGo::StartTimer2RTI(unsigned short count) {
  if (wNoBoardFlag) return;
  Out8(TIMER_CMD, 0xB4);
  Out8(TIMER2, (unsigned char)(count & 0xFF));
  Out8(TIMER2, (unsigned char)(count >> 8));
}

unsigned short ServoToGo::ReadTimer2TerminalCount() {
  Out8(TIMER_CMD, 0x80);
  unsigned short lo = In8(TIMER2);
  unsigned short hi = In8(TIMER2);
  return (unsigned short)(lo | (hi << 8));
}

int ServoToGo::PollTimer2() {
  if (wNoBoardFlag) return 0;
  if (wModel == 1) {
    Out8(INTC_CMD, IRR_SELECT);
    return (In8(INTC_CMD) & 0x01) ? 0 : 1;
  }
  unsigned char b = In8(INTC2);
  if (b & 0x20) {
    Out8(INTC2, (unsigned char)((b & 0x0F) | 0xD0));
    return 1;
  }
  return 0;
}

void ServoToGo::Timer2Delay(unsigned short count) {
  StartTimer2TerminalCount(count);
  for (long i = 0; i < TIMER2_POLLS; i++)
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
    int32_t drive = 0x1000 - lSimDac[i];
    motSimState_G[i] += (drive * 1024 - motSimState_G[i]) / (1 << (i + 4));
    lSimEnc[i] = (int32_t)((uint32_t)lSimEnc[i] + (uint32_t)(motSimState_G[i] / 2048));
  }
}
