/*
 * Closes the loop between a simulated six-joint arm and simulated interface boards. On each step,
 * drive() turns the selected board's DAC volts into shaft torques, the arm moves, faults that have
 * come due take effect, and sense() writes encoder counts and wrist loads back to the boards.
 * config_.wiring decides whether the TRC or the STG board carries the signals. lastCounts_ and
 * flank_ carry encoder and gear state from one step to the next. With config_.install set, the rig
 * also takes the place of the process-wide bus, JR3 card and clock, and gives them back when
 * destroyed.
 */
#include "sim/KaSimRig.h"

#include <math.h>

#include "platform/KaJr3PciCard.h"
#include "platform/KaPortBus.h"

namespace {

const double kTwoPi = 6.283185307179586;

// Shaft torque per volt at the DAC, by joint; drive() multiplies by these only while the
// amplifiers are on.
const double kStgGain[6] = {0.3560782, 0.1774182, 0.2423925, 0.05836548, 0.05397455, 0.05936643};
const double kTrcGain[6] = {0.1746, 0.1746, 0.1746, 0.02667, 0.02667, 0.02667};
// Input offsets of the TRC rig's amplifiers, volts.
const double kTrcAmpOffset[6] = {0.012, 0.008, 0.004, 0.009, 0.012, 0.01};

const int kCountsPerRev[6] = {1000, 800, 1000, 1000, 1000, 1000};
const int kStgPolarity = -1;
const int kTrcPolarity = 1;
// What the calibrated TRC counters hold when the shaft count is zero; the starting pose's counts
// are added on top.
const int kTrcCountsAtZero[6] = {32768, 54240, 46190, 24745, 32768, 32768};

void toDouble(const float* in, double* out) {
  for (int i = 0; i < 6; i++) out[i] = in[i];
}

}  // namespace

KaSimRig::KaSimRig(const KaSimRigConfig& config)
    : config_(config),
      flag_(0),
      stg_(bus_, config.stgModel),
      trc_(bus_),
      pc7166_(bus_),
      arm_(config.paramFile                    ? config.paramFile
           : config.arm == KA_SIM_ARM_MEASURED ? KaSimPuma560::measuredParamFile()
                                               : KaSimPuma560::defaultParamFile()),
      stgAmplifiers_(true),
      powerLost_(false),
      pending_(0),
      disturbed_(false),
      encoderNoise_(false),
      backlash_(false),
      random_(config.seed),
      spare_(0.0),
      haveSpare_(false),
      previousBus_(nullptr),
      previousCard_(nullptr) {
  bus_.setLock(&lock_);
  time_.setStepLock(&lock_);
  flag_ = stg_.attached() && trc_.attached() && pc7166_.attached() && arm_.flag();
  // The model arm is exactly what eom560 describes, rotors on their own
  // joints; every other arm has the wrist's gear coupling in its rotors.
  if (config_.paramFile == nullptr && config_.arm == KA_SIM_ARM_MODEL) arm_.setCoupledRotors(false);
  // One joint with a non-zero setting is enough to turn an effect on; otherwise drive() and
  // sense() skip that work.
  for (int i = 0; i < 6; i++) {
    shaft_[i] = 0.0;
    flank_[i] = 0.0;
    disturbed_ = disturbed_ || config_.torqueOffset[i] != 0.0 || config_.torqueNoise[i] > 0.0;
    encoderNoise_ = encoderNoise_ || config_.encoderNoise[i] > 0.0;
    backlash_ = backlash_ || config_.backlash[i] > 0.0;
  }
  arm_.setPose(config_.pose);

  // The counters as the boards hold them when the program starts.
  double q[6], m[6];
  for (int i = 0; i < 6; i++) q[i] = arm_.q(i);
  KaSimPuma560::motorAnglesOf(q, m);
  if (config_.wiring == KA_SIM_RIG_TRC) {
    if (config_.trcCalibrated) {
      trc_.setCalibrated(true);
      for (int i = 0; i < 6; i++)
        trc_.setJointCount(i, (int)(kTrcCountsAtZero[i] + shaftCounts(KA_SIM_RIG_TRC, i, m)));
    }
  } else {
    // STG counters read zero at stgZeroPose, so they start at the difference: 1500 shaft counts
    // now and 1200 at the zero pose give 300.
    double q0[6], m0[6];
    toDouble(config_.stgZeroPose, q0);
    KaSimPuma560::motorAnglesOf(q0, m0);
    for (int i = 0; i < 6; i++)
      stg_.setCount(i, shaftCounts(KA_SIM_RIG_STG, i, m) - shaftCounts(KA_SIM_RIG_STG, i, m0));
  }
  // Must be set before sense(), which adds only the change since lastCounts_; otherwise the whole
  // starting position would be counted again.
  for (int i = 0; i < 6; i++) lastCounts_[i] = shaftCounts(config_.wiring, i, m);

  // Comes after the counters are set, since setting them would overwrite a count jump that is
  // already due at the start.
  for (const KaSimFault& f : config_.faults) addFault(f);
  sense();
  arm_.setBrakes(!amplifiersOn());
  time_.setPaced(config_.paced != 0);
  time_.addStepper(this);
  time_.addStepper(&stg_);
  if (config_.install) {
    previousBus_ = kaPortBus();
    previousCard_ = kaJr3PciCard();
    kaSetPortBus(&bus_);
    kaSetJr3PciCard(&jr3_);
    time_.install();
  }
}

KaSimRig::~KaSimRig() {
  if (config_.install) {
    time_.uninstall();
    // Restored only if this rig's object is still the current one, so something installed later is
    // not displaced.
    if (kaJr3PciCard() == &jr3_) kaSetJr3PciCard(previousCard_);
    if (kaPortBus() == &bus_) kaSetPortBus(previousBus_);
  }
}

bool KaSimRig::amplifiersOn() const {
  if (powerLost_) return false;
  return config_.wiring == KA_SIM_RIG_TRC ? trc_.armPower() : stgAmplifiers_;
}

// faults_ and applied_ are parallel lists. pending_ has to be raised before applyDueFaults(),
// which returns at once when it is zero.
void KaSimRig::addFault(const KaSimFault& fault) {
  faults_.push_back(fault);
  applied_.push_back(0);
  pending_++;
  applyDueFaults(time_.now());
}

// applied_ holds 0 or 1, so the sum is a count; a one-time fault such as a counter jump stays in
// it.
int KaSimRig::faultsActive() const {
  int n = 0;
  for (char a : applied_) n += a;
  return n;
}

// Applies each fault once, in list order rather than by time. With the tolerance, a fault at
// 0.0050000003 s is already in force at 0.005 s.
void KaSimRig::applyDueFaults(double now) {
  if (pending_ == 0) return;
  // Half a nanosecond: the clock keeps whole nanoseconds.
  for (size_t k = 0; k < faults_.size(); k++) {
    if (applied_[k] || faults_[k].at > now + 0.5e-9) continue;
    applied_[k] = 1;
    pending_--;
    apply(faults_[k]);
  }
}

void KaSimRig::apply(const KaSimFault& f) {
  const bool trc = config_.wiring == KA_SIM_RIG_TRC;
  const int j = f.joint;
  switch (f.kind) {
    case KA_SIM_FAULT_ENCODER_FROZEN:
      if (trc)
        trc_.setCounterFrozen(j, true);
      else
        stg_.setCounterFrozen(j, true);
      break;
    case KA_SIM_FAULT_ENCODER_JUMP:
      if (trc)
        trc_.addJointCounts(j, (int)f.counts);
      else
        stg_.addCount(j, f.counts);
      break;
    case KA_SIM_FAULT_DAC_STUCK:
      if (trc) {
        // Without hasVolts the converter stays stuck at whatever it was last putting out.
        if (f.hasVolts) trc_.setDacVolts(j, (float)f.volts);
        trc_.setDacStuck(j, true);
      } else {
        if (f.hasVolts) stg_.setDacVolts(j, (float)f.volts);
        stg_.setDacStuck(j, true);
      }
      break;
    case KA_SIM_FAULT_AMPLIFIER_POWER:
      powerLost_ = true;
      // Applied here because drive() would not set the brakes until the next step.
      arm_.setBrakes(true);
      break;
    case KA_SIM_FAULT_FORCE_SATURATED:
      jr3_.input(0).setSaturated(true);
      break;
    case KA_SIM_FAULT_FORCE_SILENT:
      jr3_.input(0).setSilent(true);
      break;
    case KA_SIM_FAULT_JR3_CARD_ABSENT:
      jr3_.setPresent(false);
      break;
    case KA_SIM_FAULT_ACCEL_SILENT:
      jr3_.input(1).setSilent(true);
      break;
    case KA_SIM_FAULT_TICK_DELAY:
      time_.delayNextTick((long long)(f.seconds * 1e9 + 0.5));
      break;
    default:
      break;
  }
}

// Whole encoder counts for motor angles m: half a shaft turn on joint 1 is 400 counts on the TRC
// and -400 on the STG.
long KaSimRig::shaftCounts(int board, int i, const double* m) const {
  const int polarity = board == KA_SIM_RIG_TRC ? kTrcPolarity : kStgPolarity;
  const double revs = KaSimPuma560::gearRatio(i) * m[i] / kTwoPi;
  return lround(polarity * revs * kCountsPerRev[i]);
}

// A standard normal value (the polar method, pairs from the 53-bit uniform
// values of the rig's generator).
double KaSimRig::gaussian() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  double u, v, r;
  // Points outside the unit circle are redrawn, and so is r == 0, where log(r) / r has no finite
  // value.
  do {
    u = 2.0 * ((random_() >> 11) * 0x1.0p-53) - 1.0;
    v = 2.0 * ((random_() >> 11) * 0x1.0p-53) - 1.0;
    r = u * u + v * v;
  } while (r >= 1.0 || r == 0.0);
  const double f = sqrt(-2.0 * log(r) / r);
  spare_ = v * f;
  haveSpare_ = true;
  return u * f;
}

void KaSimRig::drive() {
  const bool on = amplifiersOn();
  for (int i = 0; i < 6; i++) {
    double volts;
    if (config_.wiring == KA_SIM_RIG_TRC) {
      // The amplifier offset acts even at zero DAC volts: joint 0 then gets 0.1746 * 0.012, about
      // 0.0021.
      volts = trc_.dacVolts(i) + kTrcAmpOffset[i];
      shaft_[i] = on ? kTrcGain[i] * volts : 0.0;
    } else {
      volts = stg_.dacVolts(i);
      shaft_[i] = on ? kStgGain[i] * volts : 0.0;
    }
  }
  arm_.setShaftTorques(shaft_);
  arm_.setBrakes(!on);
  if (disturbed_) {
    // The offset and fresh noise are applied whether or not the amplifiers are on.
    double d[6];
    for (int i = 0; i < 6; i++)
      d[i] = config_.torqueOffset[i] +
             (config_.torqueNoise[i] > 0.0 ? config_.torqueNoise[i] * gaussian() : 0.0);
    arm_.setDisturbance(d);
  }
  if (backlash_) {
    double tau[6];
    arm_.motorJointTorques(tau);
    for (int i = 0; i < 6; i++) {
      // The net torque's sign picks the gear flank in contact. Exactly zero keeps the previous
      // one, and flank_ starts at 0, the middle of the gap.
      const double t = tau[i] + arm_.disturbance(i);
      if (t > 0.0) flank_[i] = 1.0;
      if (t < 0.0) flank_[i] = -1.0;
    }
  }
}

void KaSimRig::sense() {
  double m[6];
  if (backlash_) {
    double q[6];
    // A backlash of 0.002 shifts the motor side by 0.001 either way, so a reversal moves it by
    // 0.002.
    for (int i = 0; i < 6; i++) q[i] = arm_.q(i) + 0.5 * config_.backlash[i] * flank_[i];
    KaSimPuma560::motorAnglesOf(q, m);
  } else {
    arm_.motorAngles(m);
  }
  for (int i = 0; i < 6; i++) {
    long c = shaftCounts(config_.wiring, i, m);
    if (encoderNoise_ && config_.encoderNoise[i] > 0.0) c += lround(config_.encoderNoise[i] * gaussian());
    const long delta = c - lastCounts_[i];
    // Stored with its noise and even if the counter is frozen. Noise therefore does not build up:
    // a true 100 read as 102, then as 99, adds -3. Motion during a freeze is never made up.
    lastCounts_[i] = c;
    if (delta == 0) continue;
    if (config_.wiring == KA_SIM_RIG_TRC)
      trc_.addJointCounts(i, (int)delta);
    else
      stg_.addCount(i, delta);
  }
  float load[6];
  arm_.sensorWrench(load);
  jr3_.input(0).setLoad(load);
  arm_.sensorAcceleration(load);
  jr3_.input(1).setLoad(load);
}

void KaSimRig::step(double now, double dt) {
  if (dt <= 0.0) return;
  drive();
  arm_.step(now, dt);
  // Due by the end of the step: in force in what the boards show then.
  applyDueFaults(now + dt);
  sense();
}
