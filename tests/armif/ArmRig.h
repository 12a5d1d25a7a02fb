#ifndef ARMIF_ARM_RIG_H
#define ARMIF_ARM_RIG_H

#include <gtest/gtest.h>

#include <string>

#include "platform/KaJr3PciCard.h"
#include "platform/KaPortBus.h"
#include "sim/KaSimBus.h"
#include "sim/KaSimJr3PciCard.h"
#include "sim/KaSimPC7166.h"
#include "sim/KaSimSTGBoard.h"
#include "sim/KaSimTRCCard.h"
#include "sim/KaSimTime.h"

// Every board an arm interface may open, on a bus of its own: a ServoToGo
// board (model 2) at 0x2A0, the TRC card, the PC7166 counter card, and a JR3
// PCI card with the wrist force sensor and the accelerometer. Unpaced
// simulated time makes driver waits free. Interfaces built in a test must be
// destroyed before the rig (declare them after it).
class ArmRig : public ::testing::Test {
protected:
  ArmRig() : stg(bus, 2, 0x2A0), trc(bus), pc(bus) {}

  void SetUp() override {
    ASSERT_EQ(1, stg.attached());
    ASSERT_EQ(1, trc.attached());
    ASSERT_EQ(1, pc.attached());
    savedBus_ = kaPortBus();
    kaSetPortBus(&bus);
    kaSetJr3PciCard(&jr3);
    time.setPaced(false);
    time.install();
  }
  void TearDown() override {
    time.uninstall();
    kaSetJr3PciCard(&kaSimJr3PciCard());
    kaSetPortBus(savedBus_);
  }

  // Makes `card` the JR3 PCI card in use (a smaller card: sensors missing).
  void useJr3Card(KaSimJr3PciCard& card) { kaSetJr3PciCard(&card); }

  KaSimBus bus;
  KaSimSTGBoard stg;
  KaSimTRCCard trc;
  KaSimPC7166 pc;
  KaSimJr3PciCard jr3;
  KaSimTime time;

private:
  KaPortBus* savedBus_ = nullptr;
};

// The wrist coupling: motor angles of joints 5 and 6 follow joint 4, and 6
// follows 5.
const double kC45 = 0.0139037;
const double kC46 = -0.0130401;
const double kC56 = 0.180556;
const double kC46t = 0.0155504964572;
const double kTwoPi = 6.283185307179586;

// A regular expression that matches `text` literally (death-test messages).
inline std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

#endif
