#ifndef SERVO_TO_GO_H
#define SERVO_TO_GO_H

#include <stdint.h>

// A 32-bit signed encoder count that can also be taken apart as four bytes,
// byte[0] the least significant.
union STG_LONGBYTE {
  int32_t count;
  unsigned char byte[4];
};

// Register-level driver of the ServoToGo ISA motion-control board: eight
// quadrature counters (24 bits in hardware, extended to 32 in software),
// eight 13-bit DACs, an eight-channel 13-bit ADC, four 8-bit digital ports
// (A, B, C, D = port numbers 0..3), three interval timers, an index-pulse
// latch and an interrupt controller. Two board generations are told apart by
// the board test (model 1 and model 2); several registers sit at different
// offsets on the two.
//
// Every port access goes through the port bus in use (platform/KaPortIO.h),
// so the driver runs unchanged on real boards and on the simulated board.
// The register map (offsets, command words, bits) is
// src/driver/ServoToGoRegisters.h.
//
// No-board mode: Init with base address 0 skips the board test and keeps no
// board (GetModel() 0, GetBoardPresence() 0). Encoder reads and preset loads
// then use a simulated count per axis, RawDAC records the code per axis, and
// MotSim() moves the simulated counts as first-order motors driven by the
// DAC outputs. In no-board mode no operation touches a port (the ports at
// base 0 belong to the PC itself): operations that read give 0. The
// simulated counts, codes and motors belong to the object: two objects in
// no-board mode never move each other's motors.
// A default-constructed object is in no-board mode until Init finds a board.
//
// Units: counts are encoder counts; DAC counts run from -4095 (-10 V) to
// +4096 (+10 V), 409.6 counts per volt; ADC results are 13-bit two's
// complement (-4096..4095). Axes and channels above 7 and ports above 3 are
// ignored (writes) or give 0, 1 or -1 as stated per operation.
//
// Hand: HandOpen/HandClose drive bit 0 of port C (1 = open, 0 = closed);
// port C must have been made an output (DioDirection with mask bit 2).
//
// The object belongs to one thread, which must hold I/O privilege (Init
// obtains it for the thread that calls it). Nothing on the encoder and DAC
// paths allocates.
class ServoToGo {
public:
  // Digital port offsets by port number (A, B, C, D), per model.
  static const unsigned short aPortOffset_1[4];
  static const unsigned short aPortOffset_2[4];

  // No board until Init.
  ServoToGo();
  // Obtains I/O privilege, maps the board's ports and runs Init.
  ServoToGo(unsigned short irq, unsigned short baseAddress);
  // Stops interrupts, sets the eight DACs to count 0, makes every port an input.
  ~ServoToGo();

  // Privilege and port windows, board test (a failed test ends the program),
  // board set-up with the interrupt line, encoder set-up. Base address 0
  // selects no-board mode. Returns 1; 0 with a message on stderr when I/O
  // privilege or a port window is refused, and then no port has been touched
  // and the object stays without a board.
  int Init(unsigned short irq, unsigned short BaseAddress);
  // Board test at `address`: 1 and sets the model, or 0.
  int BrdtstOK(unsigned short address);
  // The first address from 0x3E0 down to 0x200 (step 0x20) that passes the
  // board test, or 0.
  unsigned short BaseFind();

  unsigned short GetAddr() const { return wBaseAddress; }
  unsigned short GetModel() const { return wModel; }  // 1, 2; 0 without a board
  unsigned short GetIrq() const { return wIrq; }
  unsigned short GetAxes() const { return wAxesInSys; }
  int GetBoardPresence() const { return wNoBoardFlag ? 0 : 1; }  // 1 = board present

  // Encoders. Read with EncoderLatch() then EncReadAll(); nothing else may
  // touch the counters in between. Counts stay continuous across the 24-bit
  // wrap while an axis moves less than 4 194 304 counts between two reads.
  void EncoderInit();
  void EncoderLatch();                    // latches all eight counts at once
  void EncoderResetAddr();                // byte pointers to byte 0
  void EncReadAll(STG_LONGBYTE* counts);  // eight counts from the latches
  void SetEncoderCounts(unsigned short axis, int32_t count);

  // DAC of one axis: code 0x1000 - count, limited to 0..0x1FFF (so +4096
  // and above give +10 V, -4095 and below -10 V).
  void RawDAC(unsigned short axis, int32_t count);

  // Digital directions. Mask bit 0: port A output; bit 1: port B; bit 2: low
  // half of port C; bit 3: high half of port C; bits 4 and 5: port D (model 1:
  // either makes the whole port an output; model 2: low and high half).
  void DioDirection(unsigned short mask);
  // Sets (nDirection 1) or clears (0) the mask bits in the saved directions
  // and applies them; nDirection above 1 is a programming error.
  void DioDirection(unsigned short mask, unsigned short nDirection);
  void SetDDir(unsigned short mask);

  void RawDO(uint32_t bits);  // bytes 0..3 to ports A..D
  // One bit of a port: setting 1 sets it, anything else clears it.
  void RawDO(unsigned char bit, unsigned char setting, unsigned short port);
  void RawDO(unsigned char byte, short port);  // a whole port
  uint32_t RawDI();                            // ports A..D in bytes 0..3
  // Note the argument orders: (bit, port) gives the port byte masked with
  // 1 << bit; (port, bit) with two ints gives 0 or 1.
  unsigned char RawDI(unsigned char bit, short port);
  unsigned char RawDI(short port);
  int RawDI(int port, int bit);

  // ADC (channel 0..7).
  void StartADC(unsigned short channel);
  short SpinReadADC(unsigned short channel);          // waits (bounded) and reads
  int ReadADC(unsigned short channel, short& value);  // 0 when a value was read, 1 when not
  short GetADC(unsigned short channel);               // start, wait, read; 0 when nothing was read
  void AutoZeroAdc();
  void DontAutoZeroAdc();
  void CalADC();  // model 2 only

  // Index pulse of one selected axis (polarity 0: the pulse reads inverted).
  void SelectIndexAxis(unsigned char axis, unsigned char polarity);
  void SelectIndexAxis(unsigned char axis);  // keeps the polarity
  void SelectIndexOrExtLatch(unsigned char mask);
  void EnableCounterLatchOnIndexOrExt(unsigned char mask);
  void ResetIndexLatch();
  void ResetIndexLatches(unsigned char mask);
  int IndexPulseLatch();  // 1 when the selected axis's index latch is set
  int IndexPulse();       // 1 while the selected axis's index pulse is active
  short GetIndexLatches();
  short GetSELDI();
  short GetIDLEN();

  // Timers and interrupts. Periods in microseconds: 500, 1000, 2000, 3000,
  // 4000, 5000, 10000, 100000, 1000000, or -1 (slowest); another period
  // programs only the prescaler.
  void SelectInterruptPeriod(int32_t period);
  void StartInterrupts();
  void StopInterrupts();
  // Lines 3, 5, 7, 9, 10, 11, 12, 15; any other line selects line 5.
  void SetIrq(unsigned short line);
  unsigned char CurrentIRR();
  void MaskTimer2Interrupt();
  void UnMaskTimer2Interrupt();
  void StopTimer();
  void StartTimer2TerminalCount(unsigned short count);
  void StartTimer2RTI(unsigned short count);
  unsigned short ReadTimer2TerminalCount();
  int PollTimer2();  // 1 while timer 2 runs towards its terminal count
  void Timer2Delay(unsigned short count);

  // No-board mode: one simulation step of the eight simulated motors.
  void MotSim();

  // The pneumatic hand (port C bit 0). 1 when written, 0 in no-board mode.
  int HandOpen();
  int HandClose();

private:
  ServoToGo(const ServoToGo&) = delete;
  ServoToGo& operator=(const ServoToGo&) = delete;

  // Port access relative to the base address; nothing in no-board mode
  // (reads give 0).
  unsigned char In8(unsigned short offset);
  unsigned short In16(unsigned short offset);
  void Out8(unsigned short offset, unsigned char value);
  void Out16(unsigned short offset, unsigned short value);
  // Offset of a digital port (0..3) on this model, or 0 for none.
  unsigned short PortOffset(int port) const;

  unsigned short wBaseAddress;
  unsigned char byIndexPollAxis;
  unsigned char byIndexPulsePolarity;
  unsigned short wSaveDirs;
  unsigned short wModel;
  unsigned short wIrq;
  unsigned short wNoBoardFlag;
  unsigned short wAxesInSys;
  int32_t lSimDac[8];
  int32_t lSimEnc[8];
  int32_t lSimMotor[8];  // no-board mode: each simulated motor's lag state
  unsigned char byOldByte2[8];
  unsigned char byEncHighByte[8];
};

#endif
