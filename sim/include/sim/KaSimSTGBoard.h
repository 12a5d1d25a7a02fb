#ifndef KA_SIM_STG_BOARD_H
#define KA_SIM_STG_BOARD_H

#include "sim/KaSimBus.h"
#include "sim/KaSimDevice.h"
#include "sim/KaSimTime.h"

// The simulated ServoToGo motion-control board, model 1 or model 2, at a base
// address on a simulated bus. It decodes base+0x000..0x01F and
// base+0x400..0x41F.
//
// Hardware side (offsets from the base; what drivers see):
//   0x00..0x0F  eight 24-bit quadrature counters. Axis n: data at
//               4*(n/2)+(n%2), command at data+2. Data reads step a byte
//               pointer through bytes 0, 1, 2 of the output latch (then back
//               to 0); data writes fill the preset register the same way.
//               Commands with the top two bits 00: bit 0 resets the byte
//               pointer, bit 1 copies the count into the output latch, bit 3
//               loads the preset into the counter. Other commands (0x68, 0x80,
//               0xC3, ...) are the counter's configuration and are recorded.
//               A command port reads 0 (no flags raised).
//   0x10+2n     DAC n, 13-bit code (16-bit write): code 0 is +10 V, 0x1000 is
//               0 V, 0x1FFF is -9.9976 V.
//   0x400/402/404, 0x406  ports A, B, C and their direction byte; 0x401, 0x403,
//               0x405, 0x407 a second group of three ports and its direction
//               byte. A direction byte with bit 7 set sets the group's
//               directions (bit 4 port A/0x401, bit 1 port B/0x403, bit 0 the
//               low and bit 3 the high half of port C/0x405; 1 = input) and
//               clears every output of its group; with bit 7 clear it sets
//               (bit 0 = 1) or clears one bit (bits 1..3) of the group's third
//               port. Output bits read back as written, input bits as the pins.
//               Power-up: every port an input (0x9B), outputs 0.
//     model 1: port D is 0x401; the control register is 0x405 (bits 0..2
//               interrupt-line code, bits 4..5 index axis pair, bit 6 index
//               polarity, bit 7 ADC auto-zero off).
//     model 2: the control register is 0x401 (bits 0..2 interrupt-line code,
//               bit 3 ADC calibrate/start, bits 4..6 ADC channel, bit 7 ADC
//               auto-zero on); port D is 0x405, whose bits 4..6 also select
//               the index axis pair and polarity.
//   0x403 read  board test: each read shows the next phase p (0..7) of the
//               board's signature s in bits 4..7 as (bit p of s) << 3 | p, so
//               eight reads collect s (0x75 model 1, 0x74 model 2); bit 3 is
//               1 while an ADC conversion runs (model 2). A read of 0x403 right
//               after a read of 0x407 clears the index latch.
//   0x408..0x40E interval timers 0, 1, 2 and their command byte (counter
//               select, byte order, mode; counter-latch commands). Timer 2
//               counts at 7.2 MHz: mode 0 holds its output low until the
//               terminal count, mode 2 divides continuously. Timers 0 and 1
//               keep their programming but are not clocked.
//   0x409, 0x40B model 1: interrupt controller. 0x1A to 0x409 starts its
//               set-up (the next 0x40B write is the vector base, later ones
//               the mask); 0x0A / 0x0B select IRR / in-service (0) for reads of
//               0x409; 0x40B reads the mask. IRR: bit 0 timer 2 output, bit 3
//               ADC done, bits 4/5 index latch of the odd/even axis of the
//               selected pair, bits 6/7 index line of the odd/even axis.
//               model 2: two plain registers (index-or-external latch enable
//               and select).
//   0x40D       per-axis index latches (bit n set when axis n's index line
//               reaches the active level); a write clears the bits set in it.
//   0x40F       model 2: interrupt control; bits 0..3 read back as written,
//               bit 5 reads 1 while timer 2 runs towards its terminal count.
//   0x410+2c    ADC. Model 1: a write to 0x410+2c starts a conversion of
//               channel c; model 2: a write to 0x410 converts the channel of
//               the control register. Any 16-bit read of 0x410..0x41F returns
//               the last result (13-bit two's complement; the undriven bits
//               13..15 read 1) and, on model 1, clears "done". A conversion
//               samples its input at the start and takes 10 us.
// Unused ports read 0xFF; writes to read-only registers are lost.
//
// Board time: every port access takes one bus cycle (1 us by default) of
// board time; advanceNs() and step() (the board registered with a KaSimTime)
// move it further. Timer 2 and the ADC follow board time.
//
// Owner side: the methods below are for the board's owner (a test, the
// simulated arm), never for drivers. Axes, channels and ports out of range are
// ignored (0 for reads). Not thread-safe.
class KaSimSTGBoard : public KaSimDevice, public KaSimStepper {
public:
  enum { kAxes = 8, kChannels = 8, kPorts = 4 };
  enum { kHandBit = 0x01 };  // port C bit the driver opens the hand with

  // Attaches the board to `bus` at `base` in its power-up state; attached()
  // is 0 when the ports were taken. Detaches when destroyed.
  KaSimSTGBoard(KaSimBus& bus, int model, unsigned short base = 0x2A0);
  ~KaSimSTGBoard() override;
  int attached() const { return attached_; }
  int model() const { return model_; }
  unsigned short base() const { return base_; }

  // Every register as at power-on (counts, latches and presets 0, DACs at
  // 0 V, ports inputs, timers idle, no conversion).
  void powerUp();

  // What eight board-test reads collect (a faulty board: anything but the
  // model's own signature).
  void setSignature(unsigned char signature) { signature_ = signature; }

  // Encoder counters, as the encoders move them.
  void setCount(int axis, long count);  // counter = count mod 2^24
  void addCount(int axis, long delta);  // moves by delta, wrapping
  long count(int axis) const;           // 0..0xFFFFFF
  // The counter has received its configuration commands (0x4x..0x7x,
  // 0x8x..0xBx and 0xCx..0xFx); the last of each group.
  int counterConfig(int axis, int group) const;  // group 1, 2, 3; -1 if never

  // Analog outputs.
  int dacCode(int axis) const;  // 0..0x1FFF
  float dacVolts(int axis) const;

  // Faults. A frozen counter no longer follows its encoder (addCount does
  // nothing; a driver's preset still loads). A stuck DAC keeps its output:
  // writes to it are lost. setDacVolts drives an output from the owner's
  // side (the nearest code), stuck or not. powerUp() clears both.
  void setCounterFrozen(int axis, bool frozen);
  bool counterFrozen(int axis) const;
  void setDacStuck(int axis, bool stuck);
  bool dacStuck(int axis) const;
  void setDacVolts(int axis, float volts);

  // Digital ports 0..3 (A, B, C, D).
  unsigned char portOutputMask(int port) const;     // bits configured as outputs
  unsigned char portOutput(int port) const;         // driven levels of the output bits
  void setPortInput(int port, unsigned char pins);  // levels on the input pins (power-up 0xFF)
  bool handOpen() const;                            // port C bit 0 an output and high

  // Analog inputs, -10..+10 V (clipped by the converter).
  void setAnalogInput(int channel, float volts);
  int conversions() const { return conversions_; }
  int lastAdcChannel() const { return adcChannel_; }
  bool adcAutoZero() const;

  // Index lines (axis 0..7): the electrical level of each encoder's index.
  void setIndexLine(int axis, bool high);

  // Interrupt set-up as programmed.
  int irqCode() const { return controlRegister() & 0x07; }
  int irqLine() const;                                       // the line the code selects
  unsigned char interruptMask() const { return imr_; }       // model 1
  unsigned char interruptControl() const { return ctrl2_; }  // model 2, bits 0..3
  unsigned char irr() const;                                 // model 1 request register, without side effects

  // Interval timers as programmed: the last command byte, the count loaded.
  unsigned char timerCommand(int timer) const;
  unsigned timerReload(int timer) const;  // 0x10000 for a count of 0
  bool timer2Output() const { return timers_[2].out; }

  // Board time.
  void setAccessNs(long ns) { accessNs_ = ns; }  // per port access; 0 stops it
  void advanceNs(long long ns);
  void step(double now, double dt) override;

  // KaSimDevice
  unsigned char in8(unsigned short port) override;
  void out8(unsigned short port, unsigned char value) override;
  unsigned short in16(unsigned short port) override;
  void out16(unsigned short port, unsigned short value) override;

private:
  KaSimSTGBoard(const KaSimSTGBoard&) = delete;
  KaSimSTGBoard& operator=(const KaSimSTGBoard&) = delete;

  struct Counter {
    unsigned long count, latch, preset;
    int pointer;
    int config[3];
  };
  struct Group {  // three ports and their direction byte
    unsigned char mode;
    unsigned char out[3];
    unsigned char pins[3];
  };
  struct Timer {
    unsigned char command;
    int rw, mode;
    unsigned reload;
    long count;
    bool running, out;
    bool writeHigh, readHigh;
    bool latched;
    unsigned latch;
  };

  unsigned char read8(unsigned short offset);
  void write8(unsigned short offset, unsigned char value);
  unsigned short readAdc();
  void startAdc(int channel);

  static unsigned char groupDirMask(const Group& g, int port);  // 1 = output
  unsigned char groupRead(const Group& g, int port) const;
  void groupWriteMode(Group& g, unsigned char value);

  unsigned char controlRegister() const;
  unsigned char indexSelect() const;
  void indexEdge(int axis);
  bool indexActive(int axis) const;

  void timerCommandWrite(unsigned char value);
  void timerWrite(int n, unsigned char value);
  unsigned char timerRead(int n);
  void timerLoad(Timer& t);

  void tick() {
    if (accessNs_) advanceNs(accessNs_);
  }

  KaSimBus& bus_;
  int attached_;
  int model_;
  unsigned short base_;
  unsigned char signature_;
  int testPhase_;
  bool afterDirDRead_;

  Counter counters_[kAxes];
  int dac_[kAxes];
  unsigned frozen_;    // counters that no longer count, bit per axis
  unsigned dacStuck_;  // DACs whose writes are lost, bit per axis
  Group groups_[2];

  float analog_[kChannels];
  int adcChannel_;
  int conversions_;
  bool adcBusy_, adcDone_;
  long long adcRemainingNs_;
  unsigned short adcResult_, adcPending_;

  bool indexLine_[kAxes];
  bool pairLatch_[2];  // odd, even axis of the selected pair
  unsigned char indexLatches_;

  unsigned char imr_;
  int icwStep_;
  bool readIsr_;
  unsigned char idlen_, seldi_;
  unsigned char ctrl2_;

  Timer timers_[3];
  long accessNs_;
  long long tickRemainder_;
};

#endif
