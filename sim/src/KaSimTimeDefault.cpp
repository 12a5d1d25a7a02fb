// Compiled into programs that link ka_sim_time_default: simulated time is the
// clock in use from start-up, paced.
#include "sim/KaSimTime.h"

namespace {
struct KaSimTimeInstaller {
  KaSimTimeInstaller() { kaSimTime().install(); }
} installer_G;
}  // namespace
