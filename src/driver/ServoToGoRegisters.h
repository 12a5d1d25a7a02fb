#ifndef SERVO_TO_GO_REGISTERS_H
#define SERVO_TO_GO_REGISTERS_H

#include <stdint.h>

// Register map of the ServoToGo board, the one home of its offsets, command
// words and bits for the ServoToGo driver and the arm's board adapter.
// Private to the drivers; every value is the board's register map (offsets
// from the board's base address). "Model 1" and "model 2" are the two board
// generations the board test tells apart.
//
// The simulated ServoToGo board keeps its own names and numbers for these
// registers on purpose: a wrong offset or command here then shows up as a
// disagreement with an independent model of the board, instead of being
// copied into it.
namespace KaServoToGoCard {

// The board answers in two windows of 32 ports: at the base address and
// 0x400 above it.
constexpr unsigned short kWindowPorts = 32;
constexpr unsigned short kUpperWindow = 0x400;

// ---------------------------------------------------------------- counters
// Eight quadrature counters in pairs: one 16-bit word carries the even axis
// in its low byte and the odd axis in its high byte. Data words step through
// bytes 0, 1, 2 of the count; control words take commands.
constexpr unsigned short kCounterData[4] = {0x00, 0x04, 0x08, 0x0C};
constexpr unsigned short kCounterControl[4] = {0x02, 0x06, 0x0A, 0x0E};
// Counter commands (one byte per axis).
constexpr unsigned char kCounterResetPointer = 0x01;  // byte pointer to byte 0
constexpr unsigned char kCounterLatch = 0x03;         // pointer to byte 0, count to the latch
constexpr unsigned char kCounterLoadPreset = 0x09;    // pointer to byte 0, preset to the count
// The set-up sequence, in this order: latch, input control (counting inputs
// enabled), output control, quadrature x4.
constexpr unsigned char kCounterSetup[4] = {0x03, 0x68, 0x80, 0xC3};
// The byte registers of one axis: data at 4 (axis / 2) + (axis % 2), control
// two above.
constexpr unsigned short counterDataOffset(unsigned short axis) {
  return (unsigned short)(4 * (axis / 2) + (axis % 2));
}
constexpr unsigned short counterControlOffset(unsigned short axis) {
  return (unsigned short)(counterDataOffset(axis) + 2);
}
// The same command to both axes of a pair.
constexpr unsigned short counterPairWord(unsigned char command) {
  return (unsigned short)(command | (command << 8));
}

// ---------------------------------------------------------------- DACs
// DAC of axis n at kDac0 + 2 n: a 13-bit offset code, 0x1000 is 0 V, code
// 0x1000 - count for a count of -4095 (-10 V) .. +4096 (+10 V).
constexpr unsigned short kDac0 = 0x10;
constexpr int kDacZeroCode = 0x1000;
constexpr int kDacMaxCode = 0x1FFF;
constexpr double kDacCountsPerVolt = 409.6;

// ---------------------------------------------------------------- board registers
constexpr unsigned short kBoardTest = 0x403;    // also model 2's ADC busy bit
constexpr unsigned short kIndexSelect = 0x405;  // both models
constexpr unsigned short kDirABC = 0x406;       // direction (mode) byte of ports A, B, C
constexpr unsigned short kDirD = 0x407;         // direction (mode) byte of port D
constexpr unsigned short kTimer0 = 0x408;
constexpr unsigned short kTimer1 = 0x40A;
constexpr unsigned short kTimer2 = 0x40C;
constexpr unsigned short kTimerCommand = 0x40E;
constexpr unsigned short kIntcCommand = 0x409;  // model 1 interrupt controller; IDLEN
constexpr unsigned short kIntcMask = 0x40B;     // model 1 interrupt mask; SELDI
constexpr unsigned short kIndexLatches = 0x40D;
constexpr unsigned short kIntc2 = 0x40F;  // model 2 interrupt control and status
constexpr unsigned short kAdc0 = 0x410;   // model 1: + 2 * channel
constexpr unsigned short kAdcResult = 0x412;
constexpr unsigned short kControl1 = 0x405;  // control register, model 1
constexpr unsigned short kControl2 = 0x401;  // control register, model 2

// Board test: bits 4..7 of kBoardTest, read eight times; a read whose bit 7
// is set marks the number in bits 4..6 as seen. The set of numbers seen
// names the model.
constexpr unsigned char kBoardTestValid = 0x08;  // of the byte shifted down by 4
constexpr unsigned char kBoardTestModel1 = 0x75;
constexpr unsigned char kBoardTestModel2 = 0x74;
// Boards are looked for from 0x3E0 down to 0x200 in steps of 0x20.
constexpr unsigned short kSearchFirst = 0x200;
constexpr unsigned short kSearchStep = 32;
constexpr int kSearchSlots = 16;

// ---------------------------------------------------------------- digital ports
// Direction bytes of ports A, B, C: start from every port an input, then
// port A an output replaces it, and ports B and the halves of C clear a bit.
constexpr unsigned char kDirAllInputs = 0x9B;
constexpr unsigned char kDirAOutput = 0x8B;
constexpr unsigned char kDirBOutputClears = 0x02;
constexpr unsigned char kDirCLowOutputClears = 0x01;
constexpr unsigned char kDirCHighOutputClears = 0x08;
// Port D direction: model 1 makes the whole port an input or an output;
// model 2 its halves.
constexpr unsigned char kDirDInputModel1 = 0x92;
constexpr unsigned char kDirDOutputModel1 = 0x82;
constexpr unsigned char kDirDInputModel2 = 0x8B;
constexpr unsigned char kDirDLowOutputModel2 = 0x8A;
constexpr unsigned char kDirDHighOutputModel2Clears = 0x08;
// Mask bits of DioDirection.
constexpr unsigned short kMaskA = 0x01;
constexpr unsigned short kMaskB = 0x02;
constexpr unsigned short kMaskCLow = 0x04;
constexpr unsigned short kMaskCHigh = 0x08;
constexpr unsigned short kMaskDLow = 0x10;
constexpr unsigned short kMaskDHigh = 0x20;
// The pneumatic hand: bit 0 of port C (port number 2), 1 = open.
constexpr unsigned short kHandPort = 2;
constexpr unsigned char kHandBit = 0;

// ---------------------------------------------------------------- model 1 interrupt controller
constexpr unsigned char kIntcInit = 0x1A;
constexpr unsigned char kIntcMaskNone = 0x00;
constexpr unsigned char kIntcMaskAll = 0xFF;
constexpr unsigned char kIntcMaskAllButTimer = 0xFB;  // only request 2 enabled
constexpr unsigned char kIntcMaskTimer2 = 0x01;
constexpr unsigned char kIrrSelect = 0x0A;  // the next read returns the IRR
// Interrupt-request register bits.
constexpr unsigned char kIrrTimer2 = 0x01;  // 0 while a timer-2 delay runs
constexpr unsigned char kIrrAdcDone = 0x08;
constexpr unsigned char kIrrIndexLatchOdd = 0x10;
constexpr unsigned char kIrrIndexLatchEven = 0x20;
constexpr unsigned char kIrrIndexPulseOdd = 0x40;
constexpr unsigned char kIrrIndexPulseEven = 0x80;

// ---------------------------------------------------------------- model 2 interrupt control
constexpr unsigned char kIntc2Start = 0x09;
constexpr unsigned char kIntc2Stop = 0x08;
constexpr unsigned char kIntc2Timer2Enable = 0x02;
constexpr unsigned char kIntc2Timer2Flag = 0x20;

// ---------------------------------------------------------------- control register
constexpr unsigned char kControlAutoZero = 0x80;    // model 1: 0 enables; model 2: 1 enables
constexpr unsigned char kControlIrqModel1 = 0x80;   // | interrupt-line code
constexpr unsigned char kControlIrqModel2 = 0x88;   // | interrupt-line code
constexpr unsigned char kControl2Calibrate = 0x08;  // model 2: pulsed by CalADC, set by StartADC
constexpr unsigned char kControl2IrqBits = 0x07;
// Interrupt lines and their codes in the control register; an unlisted line
// selects line 5's code.
constexpr unsigned short kIrqLines[] = {3, 5, 7, 9, 10, 11, 12, 15};
constexpr unsigned char kIrqCodes[] = {0, 4, 2, 6, 5, 7, 3, 1};
constexpr unsigned short kIrqUnlistedLine = 5;
constexpr unsigned char kIrqUnlistedCode = 4;

// ---------------------------------------------------------------- ADC
constexpr unsigned char kAdcBusyModel2 = 0x08;  // bit of kBoardTest
constexpr unsigned short kAdcSignBit = 0x1000;  // 13-bit two's complement result

// ---------------------------------------------------------------- timers
// Command bytes of the interval timers.
constexpr unsigned char kTimer1Prescaler = 0x56;  // timer 1 divides by kTimer1Divisor
constexpr unsigned char kTimer1Divisor = 0xB4;    // 180: one timer-0 count is 25 us
constexpr unsigned char kTimer1Slowest = 0x76;    // timer 1 with count 0xFFFF
constexpr unsigned char kTimer0Periodic = 0x34;
constexpr unsigned char kTimer2OneShot = 0xB0;
constexpr unsigned char kTimer2Periodic = 0xB4;
constexpr unsigned char kTimer2Latch = 0x80;
constexpr unsigned char kTimerStop = 0x02;
// Interrupt periods (microseconds; -1 the slowest) and their timer-0 counts
// of 25 us.
constexpr int32_t kPeriods[] = {500, 1000, 2000, 3000, 4000, 5000, 10000, 100000, 1000000, -1};
constexpr unsigned short kPeriodCounts[] = {20, 40, 80, 120, 160, 200, 400, 4000, 40000, 0xFFFF};

// Index selection (kIndexSelect): bits 4 and 5 the axis pair, bit 6 the polarity.
constexpr unsigned char kIndexKeepBits = 0x8F;
constexpr unsigned char kIndexPolarity = 0x40;

}  // namespace KaServoToGoCard

#endif
