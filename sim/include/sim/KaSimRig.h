#ifndef KA_SIM_RIG_H
#define KA_SIM_RIG_H

#include <random>
#include <vector>

#include "sim/KaSimBus.h"
#include "sim/KaSimFault.h"
#include "sim/KaSimJr3PciCard.h"
#include "sim/KaSimPC7166.h"
#include "sim/KaSimPuma560.h"
#include "sim/KaSimSTGBoard.h"
#include "sim/KaSimTRCCard.h"
#include "sim/KaSimTime.h"

class KaPortBus;
class KaJr3PciCard;

// Which interface board drives the arm's amplifiers and reads its encoders.
enum KaSimRigWiring {
  KA_SIM_RIG_STG = 0,  // the ServoToGo board (the servo runtime's arm interface)
  KA_SIM_RIG_TRC = 1   // the TRC card (the robot facade and the diagnostics program)
};

// Which simulated arm: the one eom560 describes exactly (data/puma560.param:
// perfect gravity compensation, viscous friction only), or the arm as
// published (data/puma560-measured.param: lighter forearm, Coulomb friction
// and stiction).
enum KaSimRigArm { KA_SIM_ARM_MODEL = 0, KA_SIM_ARM_MEASURED = 1 };

// How a rig starts. The defaults: ServoToGo wiring, the model arm at q = 0,
// the ServoToGo counters powered up at q = 0, the TRC card calibrated, paced
// time, no tool, no faults, installed. (A program on a simulated-arm backend
// starts from KaSimSetup's defaults instead: the measured arm.)
struct KaSimRigConfig {
  int wiring = KA_SIM_RIG_STG;
  // Joint angles (eom560's convention) the arm rests at when the rig starts.
  float pose[6] = {0, 0, 0, 0, 0, 0};
  // Where the arm stood when the ServoToGo board powered up: its counters read
  // zero there. With the default, the counters give eom560's angles directly;
  // set it to `pose` for an arm switched on where it stands.
  float stgZeroPose[6] = {0, 0, 0, 0, 0, 0};
  // 1: an earlier run calibrated the TRC card at q = 0 (calibrated bit set,
  // counters holding their offsets plus the counts of the start pose), so the
  // TRC interface reads eom560's angles. 0: a card fresh from power-up, whose
  // interface takes the start pose as zero.
  int trcCalibrated = 1;
  int stgModel = 2;  // ServoToGo board model, 1 or 2
  int paced = 1;     // simulated time runs at wall-clock speed; 0: as fast as possible
  // 1: the rig's bus, JR3 card and time become the ones in use (kaPortBus,
  // kaJr3PciCard, kaClock) and the previous bus and card come back when it is
  // destroyed (the clock goes back to the host's).
  int install = 1;
  int arm = KA_SIM_ARM_MODEL;
  // Dynamics parameters; null: the shipped file of `arm`. Not copied: the
  // text must outlive the rig's construction.
  const char* paramFile = nullptr;
  std::vector<KaSimFault> faults;  // injected faults, each from its time on
  // What a real rig adds, all off by default (see the rig's step below):
  double torqueOffset[6] = {0, 0, 0, 0, 0, 0};  // N*m, joint side
  double torqueNoise[6] = {0, 0, 0, 0, 0, 0};   // N*m, standard deviation, joint side
  double encoderNoise[6] = {0, 0, 0, 0, 0, 0};  // counts, standard deviation
  double backlash[6] = {0, 0, 0, 0, 0, 0};      // rad, joint side, the whole play
  unsigned long long seed = 1;                  // of the noise
};

// A whole simulated PUMA 560 rig in one object: the simulated ISA bus with a
// ServoToGo board (0x2A0), a TRC card (0x200) and a PC7166 card (0x300), a
// JR3 PCI card (input 0 the wrist force sensor, input 1 the accelerometer),
// the arm (KaSimPuma560) and simulated time with the rig registered on it.
// A control program or test builds one and then uses the real drivers and arm
// interfaces unchanged; every wait of the program moves the arm.
//
// Each step of simulated time (the rig is the time's stepper):
//   1. Amplifiers. Each of the six DAC outputs of the wired board drives one
//      motor's amplifier: shaft torque = gain * volts (N*m per volt, table
//      below). The DACs limit the command to +-10 V. The TRC card's outputs
//      carry the small offsets its analog output driver trims out, which the
//      amplifiers' input offsets cancel.
//   2. The arm moves over the step with those torques (see KaSimPuma560).
//   3. The wired board's counters move by the encoder counts the motors
//      turned; the JR3 inputs take one sample of the wrist load and of the
//      accelerometer.
//
// Realism a lab tunes against, each off unless configured (per joint):
//   torque offset  a constant joint torque (N*m) added to the motor's
//   torque noise   a joint torque drawn each step from a normal distribution
//                  of that standard deviation (N*m), held over the step
//   encoder noise  each step the counters show the true count plus a whole
//                  number of counts drawn from a normal distribution of that
//                  standard deviation (rounded); the next step draws afresh
//   backlash       play of that width (rad, joint side) between motor and
//                  joint: the motor sits on one flank or the other,
//                  depending on the sign of the joint torque it gives
//                  (offset and noise included; it crosses the play at once,
//                  its rotor being light against the link), so the encoders
//                  read the joint angle plus or minus half the play; before
//                  the first torque it sits in the middle
//   seed           of the one random generator all noise comes from, so that
//                  an unpaced run repeats bit for bit
//
// Amplifier enable and brakes. TRC wiring: the amplifiers follow the card's
// arm-power output (discrete output bit 0). ServoToGo wiring: the board has no
// power output; the amplifiers are switched by the rig's enable switch
// (setStgAmplifiers), on from the start. While the amplifiers are off (or
// have lost their power) the brakes hold every joint.
//
// Faults (KaSimFault) act from the moment simulated time reaches their time
// (at once when it has already) and stay:
// encoder and DAC faults on the wired board's channel of the joint, through
// the board's own fault switches; power loss on the amplifiers; sensor
// faults on the JR3 PCI card's input 0 (the wrist force sensor) or the whole
// card; a tick delay on the simulated time.
//
// Gains, shaft N*m per volt, joints 1..6:
//   ServoToGo: 0.3560782 0.1774182 0.2423925 0.05836548 0.05397455 0.05936643
//   TRC:       0.1746 0.1746 0.1746 0.02667 0.02667 0.02667
// Encoders: 1000, 800, 1000, 1000, 1000, 1000 counts per motor revolution;
// the ServoToGo counters count down as the shaft turns positive, the TRC ones
// up. The TRC counts at q = 0 of a calibrated arm are 32768, 54240, 46190,
// 24745, 32768, 32768. Its 16-bit counters hold a start pose of joint 6 only
// within about +-154 degrees (beyond it a start pose wraps), joints 1 to 5
// over their whole range.
//
// One thread drives the time (the program's servo thread). Each step holds
// the rig's lock, and so does every access through the rig's bus: another
// thread may drive the ports (a stall watchdog powering the arm down) without
// writing a device in the middle of a step. The rest of the rig is the
// driving thread's.
class KaSimRig : public KaSimStepper {
public:
  explicit KaSimRig(const KaSimRigConfig& config = KaSimRigConfig());
  ~KaSimRig() override;
  // 1 when every board is attached and the arm's model was built.
  int flag() const { return flag_; }
  const KaSimRigConfig& config() const { return config_; }

  KaSimBus& bus() { return bus_; }
  KaSimSTGBoard& stg() { return stg_; }
  KaSimTRCCard& trc() { return trc_; }
  KaSimPC7166& pc7166() { return pc7166_; }
  KaSimJr3PciCard& jr3() { return jr3_; }
  KaSimPuma560& arm() { return arm_; }
  KaSimTime& time() { return time_; }

  // The ServoToGo rig's amplifier enable switch (no effect on TRC wiring).
  void setStgAmplifiers(bool on) { stgAmplifiers_ = on; }
  // Enabled and powered.
  bool amplifiersOn() const;

  // Injects a fault (see above). Call from the thread that drives the time,
  // outside its steps; allocates.
  void addFault(const KaSimFault& fault);
  // Faults in force so far.
  int faultsActive() const;

  // Tool on the wrist sensor and an external wrench on it (KaSimPuma560);
  // the sensor inputs show them from the next step.
  void setTool(float mass, const float com[3]) { arm_.setTool(mass, com); }
  void setExternalWrench(const float w[6]) { arm_.setExternalWrench(w); }

  // Moves simulated time (and the arm) by dt seconds.
  void advance(double dt) { time_.advance(dt); }

  // The shaft torque amplifier i delivers at present.
  double shaftTorque(int i) const { return (i >= 0 && i < 6) ? shaft_[i] : 0.0; }

  // KaSimStepper
  void step(double now, double dt) override;

private:
  KaSimRig(const KaSimRig&) = delete;
  KaSimRig& operator=(const KaSimRig&) = delete;

  void drive();
  void sense();
  void applyDueFaults(double now);
  void apply(const KaSimFault& f);
  long shaftCounts(int board, int i, const double* m) const;
  double gaussian();

  KaSimRigConfig config_;
  int flag_;
  KaSimLock lock_;  // a step, or one access through bus_
  KaSimBus bus_;
  KaSimSTGBoard stg_;
  KaSimTRCCard trc_;
  KaSimPC7166 pc7166_;
  KaSimJr3PciCard jr3_;
  KaSimPuma560 arm_;
  KaSimTime time_;
  bool stgAmplifiers_;
  bool powerLost_;
  std::vector<KaSimFault> faults_;
  std::vector<char> applied_;  // per fault
  int pending_;                // faults not applied yet
  double shaft_[6];
  bool disturbed_;     // torque offset or noise configured
  bool encoderNoise_;  // encoder noise configured
  bool backlash_;      // backlash configured
  double flank_[6];    // -1, 0 or 1: where the motor sits in the play
  std::mt19937_64 random_;
  double spare_;  // the second normal value of the last pair
  bool haveSpare_;
  long lastCounts_[6];  // wired board's encoder counts at the last step
  KaPortBus* previousBus_;
  KaJr3PciCard* previousCard_;
};

// The process-wide rig of a program linked against a simulated-arm backend
// (ka_backend_simarm: ServoToGo wiring; ka_backend_simarm_trc: TRC wiring).
// It is built before main() runs, with its bus, JR3 card and time in use, so
// that an unchanged control program drives the simulated arm. Its set-up is
// read then from the environment (KaSimSetup: KA_SIM_POSE, KA_SIM_ARM,
// KA_SIM_FAULTS, ...); a bad set-up stops the program with a message on
// standard error and exit status 2 before main() runs. Without any set-up
// the measured arm starts at q = 0, paced, on the backend's wiring. Compile
// definitions on the program give other defaults, which the environment
// still overrides:
//   KA_SIM_ARM_POSE=q1,q2,q3,q4,q5,q6   start pose, radians
//   KA_SIM_ARM_STG_ZERO_AT_START        the ServoToGo board powered up at the
//                                       start pose
//   KA_SIM_ARM_UNPACED                  simulated time as fast as possible
// A program may also move the arm itself through this rig before its first
// wait. Only programs linking one of those backends may call it.
KaSimRig& kaSimRig();

#endif
