/*
 * Drives the ServoToGo driver against a simulated board on a simulated port bus, then asks the
 * board what the driver's register writes did to it. The first three tests build their own bus and
 * board, because they need odd signatures, an empty bus or another address. The others take bus,
 * board and stg from the StgTest fixture and run once per board model, with GetParam() choosing
 * the expected values where the models differ. Where the exact port traffic matters, bus.traceOn()
 * comes just before the call under test, so that earlier set-up stays out of the trace.
 */
#include <climits>
#include <cstdint>

#include "StgFixture.h"

namespace {

// ---------------------------------------------------------------- board test

TEST(StgBoardTest, TheSignatureCollectedTellsTheModelOrFails) {
  // 0xF5 is 0x75 with the top bit set, so a match on the low seven bits alone would fail here.
  const struct Case {
    unsigned char signature;
    int passes, model;
  } cases[] = {{0x75, 1, 1}, {0x74, 1, 2}, {0x70, 0, 0}, {0xF5, 0, 0}, {0x00, 0, 0}};
  for (const Case& c : cases) {
    KaSimBus bus;
    BusInstaller installer(bus);
    KaSimSTGBoard board(bus, 1, kStgBase);
    board.setSignature(c.signature);
    ServoToGo stg;
    EXPECT_EQ(stg.BrdtstOK(kStgBase), c.passes) << std::hex << (int)c.signature;
    EXPECT_EQ(stg.GetModel(), c.model) << std::hex << (int)c.signature;
  }
}

TEST(StgBoardTest, NothingOnTheBusFailsTheTestAndBaseFindFindsTheBoard) {
  KaSimBus bus;
  BusInstaller installer(bus);
  ServoToGo stg;
  EXPECT_EQ(stg.BrdtstOK(kStgBase), 0);
  EXPECT_EQ(stg.BaseFind(), 0);
  // The board joins the bus only after both searches have failed, so the same driver object must
  // be able to search again after a failure.
  KaSimSTGBoard board(bus, 2, 0x260);
  EXPECT_EQ(stg.BaseFind(), 0x260);
  EXPECT_EQ(stg.GetModel(), 2);
}

TEST(StgBoardDeathTest, InitStopsTheProgramWhenTheBoardTestFails) {
  KaSimBus bus;
  BusInstaller installer(bus);
  KaSimSTGBoard board(bus, 1, kStgBase);
  board.setSignature(0x70);
  ServoToGo stg;
  // EXPECT_DEATH runs Init in a child process and matches the pattern against its error output,
  // hence the escaped parentheses around BaseAddress.
  EXPECT_DEATH(stg.Init(3, kStgBase), "BrdtstOK\\(BaseAddress\\)");
}

// ---------------------------------------------------------------- DAC

using Dac = StgTest;

TEST_P(Dac, CountsBecomeCodesLimitedToThirteenBits) {
  // The code is 0x1000 minus the count, held within 0 to 0x1FFF: 4095 gives 1, and -4096 would
  // give 0x2000 and is cut to 0x1FFF. For INT32_MIN the subtraction itself would overflow 32 bits,
  // so the count has to be limited first.
  const struct {
    int32_t count;
    int code;
  } cases[] = {{0, 0x1000},     {1, 0x0FFF},     {4095, 1},          {4096, 0},
               {5000, 0},       {INT32_MAX, 0},  {-1, 0x1001},       {-4095, 0x1FFF},
               {-4096, 0x1FFF}, {-5000, 0x1FFF}, {INT32_MIN, 0x1FFF}};
  for (const auto& c : cases) {
    stg.RawDAC(6, c.count);
    EXPECT_EQ(board.dacCode(6), c.code) << c.count;
  }
  // The code falls as the count rises, yet the voltage has the sign of the count: 2048 is half of
  // 4096 and gives half of 10 V.
  stg.RawDAC(2, 2048);
  EXPECT_NEAR(board.dacVolts(2), 5.0f, 1e-4);
  stg.RawDAC(2, -2048);
  EXPECT_NEAR(board.dacVolts(2), -5.0f, 1e-4);
}

TEST_P(Dac, RawDacIsOneWordWrite) {
  bus.traceOn();
  stg.RawDAC(3, 100);
  // The trace compares access width as well as port and value, so two byte writes adding up to the
  // same code 0xF9C would fail.
  std::vector<KaSimAccess> want = {{KaSimAccess::OUT16, kStgBase + 0x16, 0x1000 - 100}};
  EXPECT_EQ(bus.trace(), want) << kaSimTraceText(bus.trace());
  EXPECT_EQ(board.dacCode(3), 0x1000 - 100);
}

TEST_P(Dac, DestructionLeavesTheBoardSafe) {
  {
    // A second driver on the fixture's board, in its own scope so that its destructor runs before
    // the checks. It first sets outputs, interrupts and DACs away from their resting values,
    // otherwise the checks would prove nothing.
    ServoToGo other;
    other.Init(5, kStgBase);
    other.DioDirection(0x3F);
    other.StartInterrupts();
    for (unsigned short a = 0; a < 8; a++) other.RawDAC(a, 3000);
  }
  // Rest is code 0x1000, which is 0 V. Code 0 would be full positive drive.
  for (int a = 0; a < 8; a++) EXPECT_EQ(board.dacCode(a), 0x1000) << a;
  for (int port = 0; port < 4; port++) EXPECT_EQ(board.portOutputMask(port), 0) << port;
  if (GetParam() == 1)
    EXPECT_EQ(board.interruptMask(), 0xFF);
  else
    EXPECT_EQ(board.interruptControl(), 0x08);
}

// The suites here are aliases of one fixture, but gtest registers them by the alias name, so each
// needs its own instantiation. The values are the board models returned by GetParam().
INSTANTIATE_TEST_SUITE_P(, Dac, ::testing::Values(1, 2), modelName);

// ---------------------------------------------------------------- digital I/O

using Digital = StgTest;

TEST_P(Digital, DirectionMaskMakesTheChosenPortsOutputs) {
  const bool m1 = GetParam() == 1;
  // Bits 0 and 1 switch ports A and B whole, bits 2 and 3 the low and high halves of port C. Bits
  // 4 and 5 do the same for port D on model 2, while on model 1 either bit switches all of port D.
  const struct {
    unsigned short mask;
    unsigned char a, b, c, d;
  } cases[] = {
      {0x00, 0, 0, 0, 0},
      {0x01, 0xFF, 0, 0, 0},
      {0x02, 0, 0xFF, 0, 0},
      {0x04, 0, 0, 0x0F, 0},
      {0x08, 0, 0, 0xF0, 0},
      {0x0C, 0, 0, 0xFF, 0},  // the arm adapter's set-up: port D stays an input
      {0x10, 0, 0, 0, (unsigned char)(m1 ? 0xFF : 0x0F)},
      {0x20, 0, 0, 0, (unsigned char)(m1 ? 0xFF : 0xF0)},
      {0x3F, 0xFF, 0xFF, 0xFF, 0xFF},
  };
  // Each mask replaces the one before: the 0x02 row expects port A, an output in the row above, to
  // be an input again.
  for (const auto& c : cases) {
    stg.DioDirection(c.mask);
    EXPECT_EQ(board.portOutputMask(0), c.a) << std::hex << c.mask;
    EXPECT_EQ(board.portOutputMask(1), c.b) << std::hex << c.mask;
    EXPECT_EQ(board.portOutputMask(2), c.c) << std::hex << c.mask;
    EXPECT_EQ(board.portOutputMask(3), c.d) << std::hex << c.mask;
  }
}

TEST_P(Digital, ChangingPortDKeepsTheControlRegisterAndInterruptSetUp) {
  stg.StartInterrupts();
  stg.DontAutoZeroAdc();
  // Port D goes to output and back to input, so both changes have to preserve the IRQ line,
  // auto-zero and interrupt state set above.
  stg.DioDirection(0x30);
  stg.DioDirection(0x0C);
  EXPECT_EQ(board.irqLine(), 5);
  EXPECT_FALSE(board.adcAutoZero());
  if (GetParam() == 1)
    EXPECT_EQ(board.interruptMask(), 0xFB);
  else
    EXPECT_EQ(board.interruptControl(), 0x09);
}

// With a second argument the mask names only the bits to change: 0x01 and 0x08 are set, then 0x01
// is cleared, which leaves 0x08, the high half of port C.
TEST_P(Digital, DirectionBitsAccumulateAndABadDirectionIsFatal) {
  stg.DioDirection(0x01, 1);
  stg.DioDirection(0x08, 1);
  stg.DioDirection(0x01, 0);
  EXPECT_EQ(board.portOutputMask(0), 0);
  EXPECT_EQ(board.portOutputMask(2), 0xF0);
  EXPECT_DEATH(stg.DioDirection(0x01, 2), "nDirection <= 1");
}

TEST_P(Digital, OutputsReachThePinsAndInputsAreRead) {
  stg.DioDirection(0x3F);
  // Port 0 takes the lowest byte, so the ports get 0x11, 0x22, 0x33 and 0x44, and RawDI packs them
  // back in the same order.
  stg.RawDO(0x44332211u);
  for (int port = 0; port < 4; port++) EXPECT_EQ(board.portOutput(port), 0x11 * (port + 1)) << port;
  EXPECT_EQ(stg.RawDI(), 0x44332211u);

  // The casts pick the overload taking a whole byte and a port. The three-argument form is bit,
  // setting, port: bit 5 of port 3 turns 0x44 into 0x64, and clearing bit 0 of port 0 turns 0x11
  // into 0x10.
  stg.RawDO((unsigned char)0x80, (short)1);
  stg.RawDO(5, 1, 3);
  stg.RawDO(0, 7, 0);  // any setting but 1 clears
  EXPECT_EQ(board.portOutput(1), 0x80);
  EXPECT_EQ(board.portOutput(3), 0x44 | 0x20);
  EXPECT_EQ(board.portOutput(0), 0x10);

  // With all ports as inputs, the reads below come from the pins and no longer from the values
  // written above.
  stg.DioDirection(0);
  const unsigned char pins[4] = {0x5A, 0x01, 0xC3, 0x80};
  for (int port = 0; port < 4; port++) board.setPortInput(port, pins[port]);
  EXPECT_EQ(stg.RawDI(), 0x80C3015Au);
  EXPECT_EQ(stg.RawDI((short)2), 0xC3);
  // This overload takes the bit first and the port second, the reverse of the plain int form
  // below. 0xC3 has bit 6 set and bit 5 clear.
  EXPECT_EQ(stg.RawDI((unsigned char)6, (short)2), 0x40);  // the bit's own value
  EXPECT_EQ(stg.RawDI((unsigned char)5, (short)2), 0);
  EXPECT_EQ(stg.RawDI(3, 7), 1);  // (port, bit): 0 or 1
  EXPECT_EQ(stg.RawDI(3, 6), 0);
}

TEST_P(Digital, PortsAboveThreeAreIgnored) {
  stg.DioDirection(0x3F);
  bus.traceOn();
  stg.RawDO((unsigned char)0xFF, (short)4);
  // The port is the last argument here, but the first in RawDI(4, 1) below.
  stg.RawDO(1, 1, 4);
  EXPECT_EQ(stg.RawDI((short)4), 0);
  EXPECT_EQ(stg.RawDI((unsigned char)1, (short)7), 0);
  EXPECT_EQ(stg.RawDI(4, 1), 0);
  EXPECT_TRUE(bus.trace().empty()) << kaSimTraceText(bus.trace());
}

TEST_P(Digital, HandDrivesPortCBitZeroOnly) {
  stg.DioDirection(0x0C);
  // 0xA0 puts a pattern on the other bits of port C, so a hand command that wrote the whole port
  // would show.
  stg.RawDO((unsigned char)0xA0, (short)2);
  EXPECT_EQ(stg.HandOpen(), 1);
  EXPECT_TRUE(board.handOpen());
  EXPECT_EQ(board.portOutput(2), 0xA1);
  EXPECT_EQ(stg.HandClose(), 1);
  EXPECT_FALSE(board.handOpen());
  EXPECT_EQ(board.portOutput(2), 0xA0);
}

INSTANTIATE_TEST_SUITE_P(, Digital, ::testing::Values(1, 2), modelName);

// ---------------------------------------------------------------- interrupts, timers

using Timing = StgTest;

TEST_P(Timing, SetIrqProgramsTheLineCode) {
  const struct {
    unsigned short line;
    int code, irq;
  } cases[] = {{3, 0, 3},   {5, 4, 5},   {7, 2, 7}, {9, 6, 9}, {10, 5, 10}, {11, 7, 11},
               {12, 3, 12}, {15, 1, 15}, {4, 4, 5}, {0, 4, 5}, {16, 4, 5}};
  for (const auto& c : cases) {
    stg.SetIrq(c.line);
    EXPECT_EQ(board.irqCode(), c.code) << c.line;
    EXPECT_EQ(stg.GetIrq(), c.irq) << c.line;
    EXPECT_EQ(board.irqLine(), c.irq) << c.line;
  }
  // Model 1 writes 0x80 | code (auto-zero off), model 2 0x88 | code (on).
  EXPECT_EQ(board.adcAutoZero(), GetParam() == 2);
}

TEST_P(Timing, InterruptPeriodProgramsBothTimersOrOnlyThePrescaler) {
  // Timer 1 divides 7.2 MHz by 180, which gives 25 us, and timer 0 counts those: 1000 us / 25 us =
  // 40.
  stg.SelectInterruptPeriod(1000);
  EXPECT_EQ(board.timerCommand(1), 0x56);
  EXPECT_EQ(board.timerReload(1), 180u);
  EXPECT_EQ(board.timerCommand(0), 0x34);
  EXPECT_EQ(board.timerReload(0), 40u);

  bus.traceOn();
  // 750 is not among the periods that set timer 0. Only the prescaler is written again (0xB4 is
  // 180), and timer 0 keeps the reload of the previous call.
  stg.SelectInterruptPeriod(750);
  std::vector<KaSimAccess> want = {{KaSimAccess::OUT8, kStgBase + 0x40E, 0x56},
                                   {KaSimAccess::OUT8, kStgBase + 0x40A, 0xB4}};
  EXPECT_EQ(bus.trace(), want) << kaSimTraceText(bus.trace());
  EXPECT_EQ(board.timerReload(0), 40u);  // timer 0 as it was

  const struct {
    int32_t period;
    unsigned timer0;
  } table[] = {{500, 20},   {2000, 80},   {3000, 120},    {4000, 160},
               {5000, 200}, {10000, 400}, {100000, 4000}, {1000000, 40000}};
  for (const auto& t : table) {
    stg.SelectInterruptPeriod(t.period);
    EXPECT_EQ(board.timerReload(0), t.timer0) << t.period;
  }
  // A negative period loads both timers with their largest 16-bit reload.
  stg.SelectInterruptPeriod(-1);
  EXPECT_EQ(board.timerCommand(1), 0x76);
  EXPECT_EQ(board.timerReload(1), 0xFFFFu);
  EXPECT_EQ(board.timerReload(0), 0xFFFFu);
}

TEST_P(Timing, TimerTwoRunsToItsTerminalCount) {
  board.setAccessNs(0);               // only advanceNs moves board time
  stg.StartTimer2TerminalCount(720);  // 100 us at 7.2 MHz
  EXPECT_EQ(stg.ReadTimer2TerminalCount(), 720);
  EXPECT_EQ(stg.PollTimer2(), 1);
  // 50 us at 7.2 MHz is 360 ticks, half the count. The next step brings the total to 101 us, just
  // past the end, and PollTimer2 must then keep returning 0.
  board.advanceNs(50000);
  EXPECT_EQ(stg.ReadTimer2TerminalCount(), 360);
  EXPECT_EQ(stg.PollTimer2(), 1);
  board.advanceNs(51000);
  EXPECT_EQ(stg.PollTimer2(), 0);
  EXPECT_EQ(stg.PollTimer2(), 0);
}

TEST_P(Timing, Timer2DelayWaitsForTheBoard) {
  // Each port access now costs 1 us of board time, so a loop that polls the board moves its own
  // clock forward.
  board.setAccessNs(1000);
  stg.StartTimer2TerminalCount(1);
  board.advanceNs(10000);  // let the short run end: the timer is idle
  KaSimSTGBoard& b = board;
  stg.Timer2Delay(3600);  // 500 us
  EXPECT_TRUE(b.timer2Output());
  // Each poll is at most two bus cycles: the delay ended within them of 500 us.
  bus.traceOn();
  stg.Timer2Delay(3600);
  size_t accesses = bus.trace().size();
  // 3600 ticks are 500 us, thus at least 500 accesses of 1 us. The ten above that leave room for
  // starting the timer and for the last poll.
  EXPECT_GE(accesses, 500u);
  EXPECT_LE(accesses, 510u);
}

TEST_P(Timing, StartAndStopInterruptsAndTheTimerMask) {
  stg.StartInterrupts();
  if (GetParam() == 1) {
    // On model 1 a cleared bit enables: 0xFF becomes 0xFB, then 0xFA with timer 2. On model 2 a
    // set bit enables, so timer 2 turns 0x09 into 0x0B.
    EXPECT_EQ(board.interruptMask(), 0xFB);
    stg.UnMaskTimer2Interrupt();
    EXPECT_EQ(board.interruptMask(), 0xFA);
    // A pending request (a finished conversion) must not leak into the mask.
    board.setAnalogInput(0, 1.0f);
    stg.StartADC(0);
    board.advanceNs(20000);
    // Without a request really pending, the mask check that follows would pass for the wrong
    // reason.
    ASSERT_TRUE(stg.CurrentIRR() & 0x08);
    stg.MaskTimer2Interrupt();
    EXPECT_EQ(board.interruptMask(), 0xFB);
    stg.StopInterrupts();
    EXPECT_EQ(board.interruptMask(), 0xFF);
  } else {
    EXPECT_EQ(board.interruptControl(), 0x09);
    stg.UnMaskTimer2Interrupt();
    EXPECT_EQ(board.interruptControl(), 0x0B);
    stg.MaskTimer2Interrupt();
    EXPECT_EQ(board.interruptControl(), 0x09);
    stg.StopInterrupts();
    EXPECT_EQ(board.interruptControl(), 0x08);
  }
}

INSTANTIATE_TEST_SUITE_P(, Timing, ::testing::Values(1, 2), modelName);

// ---------------------------------------------------------------- ADC

using Adc = StgTest;

TEST_P(Adc, ConvertsTheChosenChannelToThirteenBitTwosComplement) {
  // 10 V correspond to 4096 counts: 2.5 V gives 1024 and 9.99 V rounds to 4092. Inputs beyond the
  // range stop at 4095 and -4096.
  const struct {
    float volts;
    short value;
  } cases[] = {{0.0f, 0}, {2.5f, 1024}, {-2.5f, -1024}, {9.99f, 4092}, {12.0f, 4095}, {-12.0f, -4096}};
  for (unsigned short ch = 0; ch < 8; ch += 3) {
    for (const auto& c : cases) {
      // The other channels sit at -7 V, about -2867 counts, which matches no expected value, so
      // converting the wrong channel cannot go unnoticed.
      for (int other = 0; other < 8; other++) board.setAnalogInput(other, -7.0f);
      board.setAnalogInput(ch, c.volts);
      EXPECT_EQ(stg.GetADC(ch), c.value) << ch << " " << c.volts;
      EXPECT_EQ(board.lastAdcChannel(), ch);
    }
  }
}

TEST_P(Adc, ReadReportsNotReadyUntilTheConversionEnds) {
  board.setAnalogInput(4, -1.0f);
  stg.StartADC(4);
  // Board time stands still from here, so the conversion cannot finish during the polls. A
  // not-ready read returns 1 and must leave v alone.
  board.setAccessNs(0);
  short v = 99;
  EXPECT_EQ(stg.ReadADC(4, v), 1);
  EXPECT_EQ(v, 99);
  board.advanceNs(20000);
  EXPECT_EQ(stg.ReadADC(4, v), 0);
  EXPECT_EQ(v, -410);
  // SpinReadADC waits by reading the board, so accesses must cost time again or the conversion
  // would never end.
  board.setAccessNs(1000);
  board.setAnalogInput(4, 3.0f);
  stg.StartADC(4);
  EXPECT_EQ(stg.SpinReadADC(4), 1229);
}

TEST_P(Adc, ChannelsAboveSevenAreRefused) {
  int before = board.conversions();
  short v = 99;
  EXPECT_EQ(stg.ReadADC(8, v), 1);
  // The refusals differ: ReadADC returns 1, the same as not ready, while -1 and 0 are also valid
  // conversion results.
  EXPECT_EQ(stg.SpinReadADC(8), -1);
  EXPECT_EQ(stg.GetADC(8), 0);
  stg.StartADC(9);
  EXPECT_EQ(board.conversions(), before);
}

TEST_P(Adc, AutoZeroFollowsEachModelsPolarity) {
  stg.AutoZeroAdc();
  EXPECT_TRUE(board.adcAutoZero());
  stg.DontAutoZeroAdc();
  EXPECT_FALSE(board.adcAutoZero());
  // The auto-zero setting and the IRQ code are written together, so changing one must keep the
  // other.
  EXPECT_EQ(board.irqLine(), 5);
}

INSTANTIATE_TEST_SUITE_P(, Adc, ::testing::Values(1, 2), modelName);

// ---------------------------------------------------------------- index pulse (model 1)

class IndexPulse : public StgTest {};

TEST_P(IndexPulse, SelectedAxisPulseAndLatch) {
  const struct { unsigned char axis, polarity; } cases[] = {{3, 1}, {2, 1}, {5, 0}, {6, 0}};
  for (const auto& c : cases) {
    const bool active = c.polarity != 0;
    // All lines go to their inactive level before the selection, so that the latch starts clear
    // for this polarity.
    for (int a = 0; a < 8; a++) board.setIndexLine(a, !active);
    stg.SelectIndexAxis(c.axis, c.polarity);
    EXPECT_EQ(stg.IndexPulse(), 0) << (int)c.axis;
    EXPECT_EQ(stg.IndexPulseLatch(), 0) << (int)c.axis;
    // Flipping the lowest bit gives the partner: 3 pairs with 2, and 5 with 4. A pulse there must
    // reach neither the live signal nor the latch.
    board.setIndexLine(c.axis ^ 1, active);  // the pair's other axis
    EXPECT_EQ(stg.IndexPulse(), 0) << (int)c.axis;
    EXPECT_EQ(stg.IndexPulseLatch(), 0) << (int)c.axis;
    board.setIndexLine(c.axis, active);
    EXPECT_EQ(stg.IndexPulse(), 1) << (int)c.axis;
    board.setIndexLine(c.axis, !active);
    EXPECT_EQ(stg.IndexPulse(), 0) << (int)c.axis;
    // IndexPulse follows the line's present level, while the latch remembers the pulse until
    // ResetIndexLatch.
    EXPECT_EQ(stg.IndexPulseLatch(), 1) << (int)c.axis;
    stg.ResetIndexLatch();
    EXPECT_EQ(stg.IndexPulseLatch(), 0) << (int)c.axis;
  }
  EXPECT_EQ(board.irqLine(), 5);  // selection shares the control register
}

TEST_P(IndexPulse, SelectingAnAxisKeepsThePolarity) {
  stg.SelectIndexAxis(0, 1);
  stg.SelectIndexAxis(4);
  board.setIndexLine(4, true);
  EXPECT_EQ(stg.IndexPulse(), 1);
}

INSTANTIATE_TEST_SUITE_P(, IndexPulse, ::testing::Values(1), modelName);

using IndexRegisters = StgTest;

TEST_P(IndexRegisters, ReadBackSignExtended) {
  stg.SelectIndexOrExtLatch(0x85);
  stg.EnableCounterLatchOnIndexOrExt(0x7F);
  // The registers come back as signed bytes: 0x85 is 133, and 133 - 256 = -123.
  EXPECT_EQ(stg.GetSELDI(), -123);
  EXPECT_EQ(stg.GetIDLEN(), 127);
  stg.SelectIndexAxis(0, 1);
  board.setIndexLine(6, true);
  EXPECT_EQ(stg.GetIndexLatches(), 0x40);
  board.setIndexLine(7, true);
  EXPECT_EQ(stg.GetIndexLatches(), -64);  // 0xC0
  // Only the latches whose bits are set in the argument are cleared: 0xC0 loses bit 7 and keeps
  // 0x40.
  stg.ResetIndexLatches(0x80);
  EXPECT_EQ(stg.GetIndexLatches(), 0x40);
}

INSTANTIATE_TEST_SUITE_P(, IndexRegisters, ::testing::Values(2), modelName);

}  // namespace
