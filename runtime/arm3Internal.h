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
// Serves the gather channel once: takes the logger's messages that the
// channels' thread has read and hands it the samples asked for, at most 8 of
// each a tick, without a system call. WaitNextTick calls it every tick; it
// is exported so that a tick can be measured without the wait.
void HandleGatherMessage(void);
}

// Waits (at most ms) until every text the runtime has said is written to
// standard output; 1 when it is. Texts are written by a thread of their own,
// so a test that reads standard output calls this first.
int arm3FlushTexts(int ms);

// Waits (at most ms) until the runtime has taken note of everything its
// console and logger sent before the call: the next RecvUserMessage or tick
// sees it. What arrives is learned by a thread of its own, so a test that
// sends and then expects the next call to see it calls this first. 1 when
// it has (or without a run).
int arm3AwaitChannels(int ms);

#endif
