#ifndef KA_ARM3_INTERNAL_H
#define KA_ARM3_INTERNAL_H

// The runtime's own seams, not part of what a control program calls.

class KaIPBoardIntf;

// The arm interface that InitManipulator builds: the ServoToGo arm with the
// JR3 PCI force sensor and accelerometer, no gripper and no base. It lives in
// a source file of its own, so that a program (a test) may link its own
// definition in place of it; the caller owns the result and deletes it
// through KaIPBoardIntf.
KaIPBoardIntf* arm3NewArmInterface(int servoRate);

extern "C" {
// Serves the gather channel once: reads the logger's messages and sends the
// samples it has asked for, at most 8 of each a tick (one of each while the
// logger keeps up; more while it drains a backlog). WaitNextTick calls it
// every tick; it is exported so that a tick can be measured without the
// wait.
void HandleGatherMessage(void);
}

// Waits (at most ms) until every text the runtime has said is written to
// standard output; 1 when it is. Texts are written by a thread of their own,
// so a test that reads standard output calls this first.
int arm3FlushTexts(int ms);

#endif
