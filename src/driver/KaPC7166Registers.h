#ifndef KA_PC7166_REGISTERS_H
#define KA_PC7166_REGISTERS_H

// Register map of the PC7166 counter card (two 24-bit quadrature counters),
// the one home of its ports and commands for KaEncoderPC7166. Private to the
// drivers; every value is the card's register map.
//
// The simulated PC7166 card keeps its own names and numbers for these
// registers on purpose: a wrong port or command here then shows up as a
// disagreement with an independent model of the card, instead of being
// copied into it.
namespace KaPC7166Card {

constexpr unsigned long kBase = 0x300;
constexpr unsigned long kPortCount = 255;
constexpr int kChannels = 2;
constexpr int kBits = 24;

// Counter ch: data byte port at base + 2 * ch (bytes low first through the
// counter's byte pointer), control port just above it.
constexpr unsigned long dataPort(int channel) { return kBase + 2 * channel; }
constexpr unsigned long controlPort(int channel) { return kBase + 1 + 2 * channel; }

// Control-port commands.
constexpr unsigned char kMasterReset = 0x20;
constexpr unsigned char kInputSetup = 0x68;  // counting inputs enabled
constexpr unsigned char kQuadratureX4 = 0xC3;
constexpr unsigned char kResetCounter = 0x04;
constexpr unsigned char kResetPointer = 0x01;  // byte pointer to the low byte
constexpr unsigned char kLatchCounter = 0x02;  // counter -> output latch
constexpr unsigned char kLoadPreset = 0x08;    // preset register -> counter

}  // namespace KaPC7166Card

#endif
