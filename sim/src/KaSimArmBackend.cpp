// Compiled into every program linked against a simulated-arm backend: the
// whole simulated rig is built at start-up from the program's run-time
// set-up (KaSimSetup: the KA_SIM_* environment variables), and its bus, JR3
// card and clock are the ones in use. The wiring's default comes from the
// backend (KA_SIM_ARM_TRC for the TRC card); the program's build may give
// other defaults with KA_SIM_ARM_POSE, KA_SIM_ARM_STG_ZERO_AT_START and
// KA_SIM_ARM_UNPACED. A program built against the installed framework gets
// KA_SIM_ARM_PARAM_FILE and KA_SIM_ARM_MEASURED_PARAM_FILE, the installed
// parameter files.
#include <stdio.h>
#include <stdlib.h>

#include "driver/KaIPBoardIntf.h"
#include "platform/KaArmInterfaceCheck.h"
#include "platform/KaPortBus.h"
#include "platform/KaStallClock.h"
#include "platform/KaStallLimit.h"
#include "sim/KaSimRig.h"
#include "sim/KaSimSetup.h"

extern char** environ;

namespace {

KaSimSetup& setup() {
  static KaSimSetup s;  // keeps the texts the configuration points to
  return s;
}

KaSimRigConfig backendConfig() {
  KaSimRigConfig c;
  c.arm = KA_SIM_ARM_MEASURED;
#ifdef KA_SIM_ARM_TRC
  c.wiring = KA_SIM_RIG_TRC;
#endif
#ifdef KA_SIM_ARM_POSE
  const float pose[6] = {KA_SIM_ARM_POSE};
  for (int i = 0; i < 6; i++) c.pose[i] = pose[i];
#endif
#ifdef KA_SIM_ARM_STG_ZERO_AT_START
  for (int i = 0; i < 6; i++) c.stgZeroPose[i] = c.pose[i];
#endif
#ifdef KA_SIM_ARM_UNPACED
  c.paced = 0;
#endif
  if (!setup().read(c, environ)) {
    // Before main() and before anything is powered: the program must not
    // run on a set-up other than the one asked for.
    fprintf(stderr, "simulated arm: %s\n", setup().error().c_str());
    exit(2);
  }
#ifdef KA_SIM_ARM_PARAM_FILE
  if (c.paramFile == nullptr && c.arm == KA_SIM_ARM_MODEL) c.paramFile = KA_SIM_ARM_PARAM_FILE;
#endif
#ifdef KA_SIM_ARM_MEASURED_PARAM_FILE
  if (c.paramFile == nullptr && c.arm == KA_SIM_ARM_MEASURED) c.paramFile = KA_SIM_ARM_MEASURED_PARAM_FILE;
#endif
  // The bus becomes the default bus below; the card and the clock are
  // installed here.
  c.install = 0;
  return c;
}

struct KaSimArmBackendStart {
  KaSimArmBackendStart() { kaSimRig(); }
} start_G;

}  // namespace

KaSimRig& kaSimRig() {
  static KaSimRig* rig = nullptr;
  if (rig == nullptr) {
    // Never destroyed: whatever runs at exit (the runtime taking the power
    // away, say) still reaches the boards through it.
    rig = new KaSimRig(backendConfig());
    if (rig->arm().flag() != 1) {
      // Name the setting that chose the file: the file given, or the arm.
      const KaSimRigConfig& c = rig->config();
      const char* file = c.paramFile ? c.paramFile : "(shipped file)";
      if (!setup().paramFile().empty())
        fprintf(stderr, "simulated arm: KA_SIM_PARAM_FILE=\"%s\": the parameter file cannot be used: %s\n",
                file, rig->arm().problem().c_str());
      else
        fprintf(stderr, "simulated arm: KA_SIM_ARM=%s: its parameter file %s cannot be used: %s\n",
                c.arm == KA_SIM_ARM_MODEL ? "model" : "measured", file, rig->arm().problem().c_str());
      exit(2);
    }
    kaSetJr3PciCard(&rig->jr3());
    rig->time().install();
  }
  return *rig;
}

KaPortBus* kaDefaultPortBus() { return &kaSimRig().bus(); }

// The simulated arm does not move while a busy host holds its program up.
long long kaDefaultStallLimitNs() { return KA_SIMULATED_STALL_LIMIT_NS; }
int kaPlantWaitsForProgram() { return 1; }

// The ServoToGo interface is the one that has a ServoToGo board behind it.
int kaBackendTakesArmInterface(KaIPBoardIntf* arm) {
  if (arm == nullptr) return 1;  // nothing to drive; the runtime says so
  const bool stgInterface = arm->GetBoard() != nullptr;
  const bool stgWiring = kaSimRig().config().wiring == KA_SIM_RIG_STG;
  if (stgInterface == stgWiring) return 1;
  fprintf(stderr,
          "simulated arm: KA_SIM_WIRING=\"%s\": the program drives the arm through the %s arm interface, but "
          "this wiring connects the arm to the %s; set KA_SIM_WIRING=%s (nothing was powered)\n",
          stgWiring ? "stg" : "trc", stgInterface ? "ServoToGo" : "TRC",
          stgWiring ? "ServoToGo board" : "TRC card", stgInterface ? "stg" : "trc");
  fflush(stderr);
  return 0;
}
