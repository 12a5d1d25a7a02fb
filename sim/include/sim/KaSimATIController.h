#ifndef KA_SIM_ATI_CONTROLLER_H
#define KA_SIM_ATI_CONTROLLER_H

#include "sim/KaSimDevice.h"

// The simulated ATI force/torque controller card with its transducer.
//
// Ports from its base (0x280), all 16-bit:
//   base      address register of the card memory (0x400 words, wraps)
//   base + 2  data register: each access reads or writes the word at the
//             address register, then moves it to the next word
//   base + 4  status: bit 0x10 set when the command written last has
//             completed (set after power-on)
// Card memory:
//   0x000..   command block; the reply is written over it
//   0x100     data-ready word: the card sets it to 1 when it posts a sample;
//             the reader writes 0 to take the sample
//   0x101     overrun word: the card sets it to 1 when it posts a sample
//             while the previous one has not been taken
//   0x102..7  counts of Fx, Fy, Fz, Tx, Ty, Tz (signed)
//   0x3FE     reply word: cleared when a command starts, non-zero on success
//   0x3FF     command word: writing a code starts the command
// The one command the card knows is 0x0100 (read the sensor information):
// its reply is the 148-word sensor record at words 0..147. Any other command
// completes with reply 0.
//
// The transducer turns a load into counts with the record's counts per ten
// units of force (Fx..Fz, N) and of torque (Tx..Tz, N·m).
class KaSimATIController : public KaSimDevice {
public:
  enum { KA_SIM_ATI_BASE = 0x280, KA_SIM_ATI_PORTS = 6, KA_SIM_ATI_WORDS = 0x400 };

  // When samples are posted.
  enum Sampling {
    KA_SIM_ATI_CONTINUOUS,  // the card samples faster than it is read: a fresh
                            // sample of the present load is ready whenever
                            // the data-ready word is read after a take
    KA_SIM_ATI_ON_DEMAND    // only postSample() posts one
  };

  // The sensor record as the card reports it.
  struct Record {
    unsigned short cmd_rc;
    unsigned short mode;
    int calibration[6][8];
    short bias[8];
    short Mm[8];
    short Bm[8];
    short Mb[8];
    short Bb[8];
    unsigned short numGages;
    unsigned short countsPerForce;
    unsigned short countsPerTorque;
    unsigned short maxForce;
    unsigned short maxTorque;
    unsigned short maxTemperature;
    unsigned short minTemperature;
    unsigned short units;
    unsigned short serialNumber;
  };

  explicit KaSimATIController(unsigned short base = KA_SIM_ATI_BASE);

  // The record of the transducer; a change shows in the next reply and the
  // next sample. Defaults: 6 gages, 1000 counts per 10 N, 10000 counts per
  // 10 N·m, max force 300, max torque 30.
  Record& record() { return record_; }

  void setSampling(Sampling mode) { sampling_ = mode; }
  // The load the transducer feels: Fx, Fy, Fz in N, Tx, Ty, Tz in N·m.
  void setLoad(const float load[6]);
  // Gauge counts directly, in place of a load.
  void setCounts(const short counts[6]);
  // Posts one sample of the present load (or counts).
  void postSample();

  // Status reads a command takes to complete (default 3); negative: never
  // (a hung card).
  void setCommandDelay(int statusReads) { commandDelay_ = statusReads; }
  // Reply word of a completed read-sensor-information command (default 1).
  void setCommandReply(unsigned short reply) { reply_ = reply; }

  unsigned short word(int address) const { return mem_[address & (KA_SIM_ATI_WORDS - 1)]; }
  // Data-register writes the card has seen to a word since construction.
  int writesTo(int address) const { return writes_[address & (KA_SIM_ATI_WORDS - 1)]; }

  unsigned char in8(unsigned short port) override;
  void out8(unsigned short port, unsigned char value) override;
  unsigned short in16(unsigned short port) override;
  void out16(unsigned short port, unsigned short value) override;

private:
  void step() { address_ = (unsigned short)((address_ + 1) & (KA_SIM_ATI_WORDS - 1)); }
  unsigned short readData();
  void writeData(unsigned short value);
  unsigned short status();
  void complete();

  unsigned short base_;
  unsigned short mem_[KA_SIM_ATI_WORDS];
  int writes_[KA_SIM_ATI_WORDS];
  unsigned short address_;
  Record record_;
  Sampling sampling_;
  float load_[6];
  short counts_[6];
  bool useCounts_;
  int commandDelay_;
  int pending_;  // status reads left before the running command completes; -1 none
  unsigned short reply_;
};

#endif
