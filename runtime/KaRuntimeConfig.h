#ifndef KA_RUNTIME_CONFIG_H
#define KA_RUNTIME_CONFIG_H

// What a run of the servo runtime takes from its environment, read once
// when InitManipulator starts the run, so that nothing later in the run
// (and nothing on the servo path) looks at the environment again:
//   KA_TELEMETRY_NAME     the shared-memory name of the telemetry ring
//                         (KA_TELEMETRY_DEFAULT_NAME when unset or empty)
//   KA_SERVO_WATCHDOG_MS  the stall limit, as given (KaServoWatchdog::limitFor
//                         checks it); null when unset
// Texts are copied; a name too long is cut (the ring's name check then
// refuses it) and a limit too long is kept as one limitFor refuses.
class KaRuntimeConfig {
public:
  static KaRuntimeConfig fromEnvironment();

  const char* telemetryName() const { return telemetryName_; }
  const char* watchdogMs() const { return hasWatchdogMs_ ? watchdogMs_ : nullptr; }

private:
  KaRuntimeConfig();

  char telemetryName_[256];
  char watchdogMs_[32];
  int hasWatchdogMs_;
};

#endif
