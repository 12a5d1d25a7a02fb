/*
 * Builds a simulated test bench around one rig: further sensor devices join the rig's bus, and the
 * arm's wrist load is fed to them after each step. The constructor fits the devices, takes a first
 * reading and registers with the rig's clock, which then calls step(). If asked to install, it
 * also swaps in the bench's bus, card and clock, and the destructor puts the previous bus and card
 * back.
 */
#include "sim/KaSimBench.h"

#include <math.h>

#include "platform/KaJr3PciCard.h"
#include "platform/KaPortBus.h"

KaSimRigConfig KaSimBench::rigConfig(const KaSimBenchConfig& c) {
  KaSimRigConfig r = c.rig;
  r.wiring = KA_SIM_RIG_TRC;
  r.install = 0;  // the bench installs its own card choice
  return r;
}

KaSimBench::KaSimBench(const KaSimBenchConfig& config, int install)
    : config_(config),
      install_(install),
      flag_(0),
      rig_(rigConfig(config)),
      smallCard_(config.noJr3Pci ? 0 : 1),
      wrenchOn_(false),
      powerWasOn_(false),
      maxDeviation_(0.0f),
      previousBus_(nullptr),
      previousCard_(nullptr) {
  KaSimBus& bus = rig_.bus();
  // Tests the caller's wiring, as rigConfig() has already forced the rig's copy to TRC. The &&
  // chain below stops attaching at the first failure, leaving flag_ at 0.
  int fitted = rig_.flag() && config_.rig.wiring == KA_SIM_RIG_TRC;
  if (config_.noPc7166) bus.detach(&rig_.pc7166());
  if (config_.jr3IsaAt0x200) {
    bus.detach(&rig_.trc());
    fitted =
        fitted && bus.attach(&jr3Isa_, KaSimJr3ISA::KA_SIM_JR3_ISA_BASE, KaSimJr3ISA::KA_SIM_JR3_ISA_PORTS);
  }
  if (!config_.noAti)
    fitted = fitted &&
             bus.attach(&ati_, KaSimATIController::KA_SIM_ATI_BASE, KaSimATIController::KA_SIM_ATI_PORTS);
  if (!config_.noZebra) {
    zebraPorts_.connect(0, &zebraSensor_);
    fitted = fitted && bus.attach(&zebraPorts_, KaSimZebraPorts::KA_SIM_ZEBRA_BASE,
                                  KaSimZebraPorts::KA_SIM_ZEBRA_PORTS);
  }
  flag_ = fitted ? 1 : 0;
  for (int i = 0; i < 6; i++) startPose_[i] = (float)rig_.arm().q(i);
  sense();
  rig_.time().addStepper(this);
  if (install_) {
    previousBus_ = kaPortBus();
    previousCard_ = kaJr3PciCard();
    kaSetPortBus(&bus);
    kaSetJr3PciCard(&jr3Pci());
    rig_.time().install();
  }
}

KaSimBench::~KaSimBench() {
  rig_.time().removeStepper(this);
  if (install_) {
    rig_.time().uninstall();
    // Restored only if still the bench's own, so a card or bus set since then stays in place.
    if (kaJr3PciCard() == &jr3Pci()) kaSetJr3PciCard(previousCard_);
    if (kaPortBus() == &rig_.bus()) kaSetPortBus(previousBus_);
  }
  KaSimBus& bus = rig_.bus();
  bus.detach(&ati_);
  bus.detach(&zebraPorts_);
  bus.detach(&jr3Isa_);
}

KaJr3PciCard& KaSimBench::jr3Pci() {
  if (config_.noJr3Pci || config_.noAccel) return smallCard_;
  return rig_.jr3();
}

void KaSimBench::sense() {
  float load[6];
  rig_.arm().sensorWrench(load);
  ati_.setLoad(load);
  zebraSensor_.setLoad(load);
  jr3Isa_.sensor().setLoad(load);
  smallCard_.input(0).setLoad(load);
  // Reuses the buffer, so each wrench reader must be fed before this call.
  rig_.arm().sensorAcceleration(load);
  smallCard_.input(1).setLoad(load);
}

void KaSimBench::step(double now, double dt) {
  // The rig has moved the arm and sampled its own card over this step.
  sense();
  if (rig_.amplifiersOn()) powerWasOn_ = true;
  for (int i = 0; i < 6; i++) {
    const float d = fabsf((float)rig_.arm().q(i) - startPose_[i]);
    if (d > maxDeviation_) maxDeviation_ = d;
  }
  // The wrench acts from the next step on.
  if (!wrenchOn_ && config_.wrenchFrom >= 0.0 && now + dt >= config_.wrenchFrom) {
    rig_.setExternalWrench(config_.wrench);
    wrenchOn_ = true;
  }
}

// Also called from the backend's fatal-signal handler, so it must only copy values: no allocation,
// locks or stdio.
KaSimBenchState KaSimBench::state() const {
  KaSimBenchState s;
  KaSimRig& rig = const_cast<KaSimRig&>(rig_);
  for (int c = 0; c < 8; c++) s.dacVolts[c] = rig.trc().dacVolts(c);
  s.discreteOut = rig.trc().discreteOut();
  s.armPower = rig.trc().armPower() ? 1 : 0;
  // Covers power switched on since the last step, which step() has not recorded yet.
  s.powerWasOn = (powerWasOn_ || s.armPower) ? 1 : 0;
  for (int i = 0; i < 6; i++) {
    s.startPose[i] = startPose_[i];
    s.pose[i] = (float)rig.arm().q(i);
  }
  s.maxDeviation = maxDeviation_;
  s.time = rig.time().now();
  return s;
}
