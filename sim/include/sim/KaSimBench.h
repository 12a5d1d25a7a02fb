#ifndef KA_SIM_BENCH_H
#define KA_SIM_BENCH_H

#include "sim/KaSimATIController.h"
#include "sim/KaSimJr3ISA.h"
#include "sim/KaSimJr3PciCard.h"
#include "sim/KaSimRig.h"
#include "sim/KaSimZebraPorts.h"
#include "sim/KaSimZebraSensor.h"

// How a bench starts. The defaults: every device fitted, the TRC card at
// 0x200, the rig's defaults but for the wiring (the TRC card) and the pose
// (the arm parked upright, upper arm and forearm vertical, where gravity loads
// no joint), no wrench on the wrist.
struct KaSimBenchConfig {
  KaSimBenchConfig() {
    rig.wiring = KA_SIM_RIG_TRC;
    const float upright[6] = {0, -1.57079633f, 1.57079633f, 0, 0, 0};
    for (int i = 0; i < 6; i++) rig.pose[i] = upright[i];
  }
  // The rig behind the bench; its wiring must stay KA_SIM_RIG_TRC and its
  // `install` is ignored (the bench installs).
  KaSimRigConfig rig;
  // The JR3 ISA receiver and the TRC card decode the same ports (0x200..0x203),
  // so no PC carries both at their default addresses: 1 fits the receiver in
  // place of the TRC card (the arm then stays on its brakes).
  int jr3IsaAt0x200 = 0;
  // Devices left off the bench (1 = absent). Without the JR3 PCI card there is
  // no accelerometer either; `accel` alone leaves the card with its force
  // input only.
  int noAti = 0;
  int noZebra = 0;
  int noJr3Pci = 0;
  int noAccel = 0;
  int noPc7166 = 0;
  // An external wrench on the wrist sensor (sensor frame: N, N*m) from
  // simulated time wrenchFrom on; wrenchFrom < 0: none.
  double wrenchFrom = -1.0;
  float wrench[6] = {0, 0, 0, 0, 0, 0};
};

// The final state of a bench, for whoever checks what a program did to it.
struct KaSimBenchState {
  float dacVolts[8];   // TRC card outputs, volts
  int discreteOut;     // TRC discrete outputs as last written
  int armPower;        // 1 while the TRC arm-power output is on
  int powerWasOn;      // 1 once the arm power was seen on
  float startPose[6];  // joint angles when the bench started
  float pose[6];       // joint angles now
  float maxDeviation;  // largest |q - start| of any joint over the run, rad
  double time;         // simulated seconds since the start
};

// A whole simulated test bench for the diagnostics program: the rig (its
// simulated PUMA 560 wired to the TRC card at 0x200, with the PC7166 at 0x300,
// the ServoToGo board at 0x2A0 and the JR3 PCI card: input 0 the wrist force
// sensor, input 1 the accelerometer), plus the ATI controller at 0x280, the
// Zebra ports at 0xFF90 with sensor 0 on them and the JR3 ISA receiver
// (fitted at 0x200 only in place of the TRC card). Every wrist sensor feels
// the simulated arm's wrist load, one sample per step of simulated time.
//
// The bench installs its bus, JR3 PCI card and simulated time as the ones in
// use when built with install = 1, like the rig. It watches the arm for the
// largest excursion from its start pose and for the arm power, so that a
// program's effect can be read back with state().
//
// Not thread-safe: the program's thread drives the time.
class KaSimBench : public KaSimStepper {
public:
  explicit KaSimBench(const KaSimBenchConfig& config, int install = 1);
  ~KaSimBench() override;
  // 1 when every fitted device is on the bus and the arm was built.
  int flag() const { return flag_; }

  KaSimRig& rig() { return rig_; }
  KaSimBus& bus() { return rig_.bus(); }
  KaSimTime& time() { return rig_.time(); }
  // The JR3 PCI card the drivers see (the rig's, or a smaller one when
  // devices are left off).
  KaJr3PciCard& jr3Pci();
  KaSimATIController& ati() { return ati_; }
  KaSimZebraSensor& zebra() { return zebraSensor_; }

  KaSimBenchState state() const;

  // KaSimStepper: feeds the wrist load to the sensors, applies the wrench,
  // watches the arm.
  void step(double now, double dt) override;

private:
  KaSimBench(const KaSimBench&) = delete;
  KaSimBench& operator=(const KaSimBench&) = delete;

  static KaSimRigConfig rigConfig(const KaSimBenchConfig& c);
  void sense();

  KaSimBenchConfig config_;
  int install_;
  int flag_;
  KaSimRig rig_;
  KaSimATIController ati_;
  KaSimZebraPorts zebraPorts_;
  KaSimZebraSensor zebraSensor_;
  KaSimJr3ISA jr3Isa_;
  KaSimJr3PciCard smallCard_;  // in use in place of the rig's card when inputs are left off
  bool wrenchOn_;
  bool powerWasOn_;
  float startPose_[6];
  float maxDeviation_;
  KaPortBus* previousBus_;
  KaJr3PciCard* previousCard_;
};

#endif
