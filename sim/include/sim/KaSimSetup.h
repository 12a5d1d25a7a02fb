#ifndef KA_SIM_SETUP_H
#define KA_SIM_SETUP_H

#include <string>

#include "sim/KaSimRig.h"

// The run-time set-up of a simulated rig: what a program on the simulated
// arm reads when it starts, so that one build serves every set-up.
//
// Settings, each a name and a value:
//   KA_SIM_POSE       six joint angles, radians, comma-separated, in eom560's
//                     convention, each within its joint's range
//   KA_SIM_UNPACED    1: simulated time as fast as possible; 0: paced to the
//                     wall clock
//   KA_SIM_WIRING     stg or trc: the board that drives the arm
//   KA_SIM_ARM        measured (the arm as published, with Coulomb friction)
//                     or model (the arm eom560 describes)
//   KA_SIM_PARAM_FILE a parameter file of the dynamics model in place of the
//                     one KA_SIM_ARM picks; refused unless the one reader of
//                     parameter files (robot/KaArmParamFile.h) accepts it
//   KA_SIM_STG_ZERO_AT_START  1: the ServoToGo counters read zero at the
//                     start pose; 0: at q = 0
//   KA_SIM_FAULTS     faults separated by ';', each as KaSimFault::parse
//                     reads it, e.g. "encoder-frozen:2@1.5;tick-delay:0.004@3"
//   KA_SIM_TORQUE_OFFSET  joint torque added to every motor's, N m: one
//                     value for all joints or six separated by commas
//   KA_SIM_TORQUE_NOISE   standard deviation of a torque noise, N m, drawn
//                     afresh each step (one or six values)
//   KA_SIM_ENCODER_NOISE  standard deviation of the counters' noise, counts
//                     (one or six values)
//   KA_SIM_BACKLASH   play between motor and joint, rad (one or six values)
//   KA_SIM_SEED       seed of the noise, a whole number (default 1)
//   KA_SIM_CONFIG     a file of settings, one NAME=VALUE a line ('#' starts
//                     a comment; blank lines ignored), with every name above
//                     but KA_SIM_CONFIG
// The environment wins over the file. Any other name that begins with
// KA_SIM_, in the environment or the file, is an error, as is a bad value:
// read() then returns 0 and error() says which setting and why.
//
// The text of KA_SIM_PARAM_FILE is kept by this object: it must outlive the
// rig built from the configuration.
class KaSimSetup {
public:
  // Applies the settings of the file named by KA_SIM_CONFIG (if any) and
  // then of the environment (an array of NAME=VALUE strings ending in a
  // null, as environ) over config. 1 on success.
  int read(KaSimRigConfig& config, char** environment);
  // One setting. 1 on success.
  int apply(const char* name, const char* value, KaSimRigConfig& config);
  // Settings of a file. 1 on success.
  int readFile(const char* path, KaSimRigConfig& config);

  const std::string& error() const { return error_; }
  // The file KA_SIM_PARAM_FILE named (empty when it was not set).
  const std::string& paramFile() const { return paramFile_; }

private:
  int fail(const std::string& what);

  std::string paramFile_;
  std::string error_;
  int zeroAtStart_ = -1;  // as last set; -1 not set
};

#endif
