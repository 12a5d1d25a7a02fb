// Compiled into every program linked against a simulated-arm backend: the
// whole simulated rig is built at start-up, and its bus, JR3 card and clock
// are the ones in use. The wiring comes from the backend (KA_SIM_ARM_TRC for
// the TRC card); the program may give KA_SIM_ARM_POSE, KA_SIM_ARM_STG_ZERO_AT_START and
// KA_SIM_ARM_UNPACED. A program built against the installed framework gets
// KA_SIM_ARM_PARAM_FILE, the installed parameter file.
#include "platform/KaPortBus.h"
#include "sim/KaSimRig.h"

namespace {

KaSimRigConfig backendConfig() {
  KaSimRigConfig c;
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
#ifdef KA_SIM_ARM_PARAM_FILE
  c.paramFile = KA_SIM_ARM_PARAM_FILE;
#endif
#ifdef KA_SIM_ARM_UNPACED
  c.paced = 0;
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
    rig = new KaSimRig(backendConfig());  // lives as long as the program
    kaSetJr3PciCard(&rig->jr3());
    rig->time().install();
  }
  return *rig;
}

KaPortBus* kaDefaultPortBus() { return &kaSimRig().bus(); }
