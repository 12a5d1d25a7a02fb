// armid's servo loop (KaArmidServo) in-process on the simulated rig: a stop
// the loop did not make itself is named by its reason, even when the loop
// finds the arm taken before the stopper has published why.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <string>

#include "KaArmidServo.h"
#include "driver/KaIPBoardSTG.h"
#include "sim/KaSimRig.h"

namespace {

void sleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

// The ServoToGo arm interface whose power-off, once armed, takes a while:
// the stall watchdog's stop (its thread calls it) stays under way, the gate
// taken but not yet closed with its reason.
class SlowToStop : public KaIPBoardSTG {
public:
  SlowToStop() : KaIPBoardSTG(1000, 1, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID, KA_EMPTY_ID) {}
  std::atomic<bool> armed{false};
  int powerOff() override {
    if (armed.exchange(false)) sleepMs(kStopMs);
    return KaIPBoardSTG::powerOff();
  }
  static const long kStopMs = 1000;
};

// Holds simulated time (and with it the servo thread, inside its wait,
// outside any arm operation) for a while on the host's clock, once, at a
// simulated time: a stall. Arms the slow stop as it begins.
class Hold : public KaSimStepper {
public:
  Hold(SlowToStop& arm, double at) : arm_(arm), at_(at) {}
  void step(double now, double) override {
    if (done_ || now < at_) return;
    done_ = true;
    arm_.armed = true;
    sleepMs(kHoldMs);
  }
  static const long kHoldMs = 700;

private:
  SlowToStop& arm_;
  double at_;
  bool done_ = false;
};

}  // namespace

// The watchdog takes the arm 200 ms into the hold and spends a second
// powering it down; the loop comes out of its wait at 700 ms and finds the
// arm taken, its stop's reason not yet published. The run still says it
// was a stall, and how long no tick came.
TEST(ArmidServo, AStallNamesItsReasonThoughTheLoopFindsTheArmTakenBeforeTheReasonIsOut) {
  KaSimRigConfig c;
  c.paced = 0;
  KaSimRig rig(c);
  SlowToStop arm;
  ASSERT_EQ(arm.flag(), 1);
  Hold hold(arm, 0.2);
  rig.time().addStepper(&hold);
  setenv("KA_SERVO_WATCHDOG_MS", "200", 1);

  float start[6];
  arm.jointPosition(start);
  KaArmidPlan plan;
  plan.rate = 1000;
  plan.ticks = 1000;
  for (int k = 0; k < plan.ticks; k++) {
    for (int i = 0; i < 6; i++) plan.qd.push_back(start[i]), plan.dqd.push_back(0), plan.ff.push_back(0);
    plan.phase.push_back(KaArmidPlan::EXCITATION);
  }
  KaArmidRecord record;
  std::string why;
  int signo = 0;
  const KaArmidServo::Result result = KaArmidServo::run(arm, plan, record, why, &signo);
  unsetenv("KA_SERVO_WATCHDOG_MS");
  rig.time().removeStepper(&hold);

  EXPECT_EQ(result, KaArmidServo::STALLED) << why;
  EXPECT_EQ(signo, 0);
  EXPECT_EQ(why.find("(?)"), std::string::npos) << why;
  EXPECT_NE(why.find("the servo loop stalled (no tick for"), std::string::npos) << why;
  EXPECT_NE(why.find("limit 200 ms): the watchdog stopped the arm"), std::string::npos) << why;
  EXPECT_GT(record.ticks, 150);
  EXPECT_LT(record.ticks, plan.ticks);
  for (int i = 0; i < 6; i++) EXPECT_EQ(rig.stg().dacVolts(i), 0.0f) << "DAC " << i;
}
