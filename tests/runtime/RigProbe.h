#ifndef KA_TEST_RIG_PROBE_H
#define KA_TEST_RIG_PROBE_H

// What the rig probe (a control program on the simulated rig, RigProbe.cpp)
// shows a test while it runs and after it died: a file mapped shared by both.

struct RigProbeState {
  volatile int started;            // 1 once InitManipulator returned
  volatile int ticks;              // WaitNextTicks that returned
  volatile int dacWrites;          // port writes that reached the ServoToGo board
  volatile float dac[6];           // the board's DAC outputs after the last write, volts
  volatile long long lastTickNs;   // host monotonic time of the last tick
  volatile long long firstZeroNs;  // first write that left every DAC at zero after a torque, 0: none
  volatile int torqueSeen;         // a non-zero DAC was seen
};

#endif
