#ifndef KA_SIM_FAULT_H
#define KA_SIM_FAULT_H

#include <string>

// The faults a simulated rig can be given, each from a moment of simulated
// time on (KaSimRig::addFault, or KA_SIM_FAULTS when a program starts).
// Each shows on the simulated hardware, where the drivers meet it:
enum KaSimFaultKind {
  KA_SIM_FAULT_ENCODER_FROZEN = 0,  // the wired board's counter of `joint` stops counting
  KA_SIM_FAULT_ENCODER_JUMP,        // that counter jumps by `counts` once
  KA_SIM_FAULT_DAC_STUCK,           // that joint's DAC output stays put; writes are lost
  KA_SIM_FAULT_AMPLIFIER_POWER,     // the amplifiers lose power: no torque, brakes on
  KA_SIM_FAULT_FORCE_SATURATED,     // the wrist force sensor reads full scale, saturation warnings set
  KA_SIM_FAULT_FORCE_SILENT,        // the wrist force sensor stops answering: its words read 0
  KA_SIM_FAULT_JR3_CARD_ABSENT,     // the JR3 PCI card is gone: no inputs
  KA_SIM_FAULT_TICK_DELAY,          // the next servo tick comes `seconds` late
  KA_SIM_FAULT_ACCEL_SILENT,        // the accelerometer (JR3 PCI input 1) stops answering: its words read 0
  KA_SIM_FAULT_KINDS
};

// One fault. Joints count from 0 (joint 1) in this structure and from 1 in
// the text form.
struct KaSimFault {
  int kind = KA_SIM_FAULT_ENCODER_FROZEN;
  double at = 0.0;        // simulated seconds from which it acts
  int joint = 0;          // encoder and DAC faults
  long counts = 0;        // encoder jump
  bool hasVolts = false;  // DAC stuck: at `volts`, or (false) where it was
  double volts = 0.0;
  double seconds = 0.0;  // tick delay

  // Reads one fault in its text form, NAME[:ARG[:ARG]][@SECONDS]:
  //   encoder-frozen:J     encoder-jump:J:COUNTS     dac-stuck:J[:VOLTS]
  //   amplifier-power-lost force-saturated  force-silent  jr3-card-absent
  //   accel-silent         tick-delay:SECONDS
  // J is the joint, 1 to 6; @SECONDS the simulated time it starts (0 when
  // left out). 1 on success; 0 with a message in error otherwise.
  static int parse(const char* text, KaSimFault& fault, std::string& error);
  // Reads a list of faults separated by ';' into out (appended).
  template <class List>
  static int parseList(const char* text, List& out, std::string& error);
};

template <class List>
int KaSimFault::parseList(const char* text, List& out, std::string& error) {
  std::string all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(start, end - start);
    size_t a = item.find_first_not_of(" \t");
    size_t b = item.find_last_not_of(" \t");
    if (a != std::string::npos) {
      KaSimFault f;
      if (!parse(item.substr(a, b - a + 1).c_str(), f, error)) return 0;
      out.push_back(f);
    }
    start = end + 1;
  }
  return 1;
}

#endif
