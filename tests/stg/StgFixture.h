#ifndef KA_TEST_STG_FIXTURE_H
#define KA_TEST_STG_FIXTURE_H

#include <gtest/gtest.h>

#include "driver/ServoToGo.h"
#include "platform/KaPortIO.h"
#include "sim/KaSimBus.h"
#include "sim/KaSimSTGBoard.h"

// Installs a bus for as long as it lives.
struct BusInstaller {
  explicit BusInstaller(KaSimBus& bus) { kaSetPortBus(&bus); }
  ~BusInstaller() { kaSetPortBus(nullptr); }
};

const unsigned short kStgBase = 0x2A0;

// A simulated board of the model under test on a bus of its own, and a
// driver initialised on it with interrupt line 5. The driver is destroyed
// first, while the board still sees the bus.
class StgTest : public ::testing::TestWithParam<int> {
protected:
  KaSimBus bus;
  KaSimSTGBoard board{bus, GetParam(), kStgBase};
  BusInstaller installer{bus};
  ServoToGo stg;

  void SetUp() override {
    ASSERT_TRUE(board.attached());
    stg.Init(5, kStgBase);
    ASSERT_EQ(stg.GetModel(), GetParam());
  }

  STG_LONGBYTE readAll(int axis) {
    STG_LONGBYTE c[8];
    stg.EncoderLatch();
    stg.EncReadAll(c);
    return c[axis];
  }
};

inline std::string modelName(const ::testing::TestParamInfo<int>& info) {
  return "Model" + std::to_string(info.param);
}

#endif
