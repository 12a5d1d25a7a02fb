#ifndef KA_RUNTIME_CONFIG_H
#define KA_RUNTIME_CONFIG_H

#include "network/KaPortPlan.h"

// What a run of the servo runtime takes from its environment, read once
// when InitManipulator starts the run, so that nothing later in the run
// (and nothing on the servo path) looks at the environment again:
//   KA_TELEMETRY_NAME     the shared-memory name of the telemetry ring
//                         (KA_TELEMETRY_DEFAULT_NAME when unset or empty)
//   KA_SERVO_WATCHDOG_MS  the stall limit, as given (KaServoWatchdog::limitFor
//                         checks it); null when unset
//   KA_TORQUE_LIMITS      six torque ceilings, N m at joints 1..6, as given
//                         (torqueCeilings() checks them); null when unset
//   KA_PORT_BASE          the base of the session's ports, as given
//                         (ports() checks it); unset or empty: 5100
// Texts are copied; a name too long is cut (the ring's name check then
// refuses it) and a limit too long is kept as one limitFor refuses.
class KaRuntimeConfig {
public:
  static KaRuntimeConfig fromEnvironment();

  const char* telemetryName() const { return telemetryName_; }
  const char* watchdogMs() const { return hasWatchdogMs_ ? watchdogMs_ : nullptr; }
  const char* torqueLimits() const { return hasTorqueLimits_ ? torqueLimits_ : nullptr; }

  // The torque ceiling of each joint, into ceiling[0..5]: fullScale[k] (the
  // arm interface's, KaIPBoardIntf::jointTorqueFullScale; null when it
  // knows none: no ceiling then, +infinity), each lowered to the value
  // KA_TORQUE_LIMITS gives for that joint. KA_TORQUE_LIMITS holds six
  // decimal numbers separated by commas, each greater than 0 and at most
  // the joint's full scale. 1 when usable (or unset); 0 otherwise, with a
  // phrase saying why in why[0..whyBytes-1] and ceiling left at full scale.
  int torqueCeilings(const float* fullScale, float* ceiling, char* why, int whyBytes) const;

  // The ports of the run: the command channel's and the gather channel's
  // come from plan->command() and plan->gather(). 1 when KA_PORT_BASE is
  // usable (or unset); 0 otherwise, with a phrase saying why and plan left
  // at the defaults.
  int ports(KaPortPlan* plan, char* why, int whyBytes) const;

private:
  KaRuntimeConfig();

  char telemetryName_[256];
  char watchdogMs_[32];
  int hasWatchdogMs_;
  char torqueLimits_[160];
  int hasTorqueLimits_;
  int torqueLimitsTooLong_;
  char portBase_[32];
};

#endif
