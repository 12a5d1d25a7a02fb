#ifndef KA_ARM_INTERFACE_CHECK_H
#define KA_ARM_INTERFACE_CHECK_H

class KaIPBoardIntf;

// Whether what the program drives can be driven through the arm interface
// the program built, asked by the servo runtime's InitManipulator once it has
// built its arm interface and before it powers anything or waits for its
// console. 1: go on. 0: the set-up cannot work (a message naming the setting
// to change is on standard error); the runtime ends the program with exit
// status 2.
//
// It belongs to what the program drives, so the backend the program links
// defines it, like kaDefaultPortBus():
//   - the real arm (ka_backend_x86), a simulated bus or bench: always 1;
//     the arm interface finds its boards or reports that it did not.
//   - a simulated arm (ka_backend_simarm, ka_backend_simarm_trc): 0 when the
//     interface drives a board the rig's wiring (KA_SIM_WIRING) leaves
//     unconnected to the arm: a ServoToGo interface on the TRC wiring, or a
//     TRC interface on the ServoToGo wiring. Such an arm never moves while
//     the servo's torques climb.
int kaBackendTakesArmInterface(KaIPBoardIntf* arm);

#endif
