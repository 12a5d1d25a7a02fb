#ifndef KA_SERVO_RUNTIME_H
#define KA_SERVO_RUNTIME_H

#include <memory>

#include <atomic>

#include "KaChannelWatcher.h"
#include "KaGatherChannel.h"
#include "KaRuntimeConfig.h"
#include "KaRuntimeTexts.h"
#include "runtime/KaTelemetryWriter.h"
#include "safety/KaServoSession.h"

class KaIPBoardIntf;
class KaTimer;
class KaServerSocket;
class KaSocket;
class KaDataInput;
class KaDataOutput;

// One run of the servo runtime: everything InitManipulator creates and
// ShutDown releases, and the operations of the plain API (runtime/arm3.h)
// that need it. Built by InitManipulator, destroyed by ShutDown; the plain
// functions forward to the one instance while it exists.
//
// The run is one servo session (safety/KaServoSession.h): the stop recorded,
// the signal handling, the power, the stall watchdog and the arm access, in
// their order.
//
// Threads: the servo thread calls everything; the stall watchdog's monitor
// thread makes the arm safe through the arm access (KaArmAccess), never in
// the middle of an operation of the servo thread, and then ends the
// telemetry ring with what the arm has; the texts' writer thread only
// writes texts; the channels' thread (KaChannelWatcher) learns what arrives
// on the console's and the logger's sockets and does the logger's socket
// work, so that a tick in which nothing arrived makes no system call.
class KaServoRuntime {
public:
  // What WaitNextTick must do once the tick is over.
  enum TickEnd {
    KA_TICK_ON = 0,   // carry on
    KA_TICK_OVERRUN,  // ticks were missed: shut down
    KA_TICK_SIGNAL,   // a stop signal came (pendingSignal()): shut down, then its course
    KA_TICK_STOPPED   // the arm was stopped (stall, fault): shut down and end the program
  };

  KaServoRuntime(int servoRate, const KaRuntimeConfig& config);
  ~KaServoRuntime();  // ShutDown's steps: arm safe first, then release

  // InitManipulator's steps after the arm interface was built and checked;
  // ceiling: each joint's torque ceiling (N m, KaRuntimeConfig::torqueCeilings).
  // The servo timer starts last: the first tick is a whole period after
  // start() returns.
  void start(KaIPBoardIntf* arm, const float ceiling[6]);

  int servoRate() const { return servoRate_; }
  long periodNs() const { return periodNs_; }
  KaRuntimeTexts& texts() { return texts_; }
  // The program's own signals in the ring (SetUserSignals, NameUserSignals).
  int setUserSignals(const float* values, int count);
  int nameUserSignals(const char* names);
  // Why the run ends, for the ring's final sample (copied; before the
  // runtime is destroyed).
  void setEndReason(const char* reason);
  const char* stopReason() const { return session_.stopReason(); }

  TickEnd waitNextTick();
  int missedTicks() const { return missed_; }
  float time();

  void encoderReset();
  void getPos(float q[3], float r[3]);
  void getVel(float dq[3], float dr[3]);
  void setTorque(const float t[3], const float u[3]);  // u null: the runtime holds joints 1, 4, 6
  void commandedTorque(float t[3], float u[3]) const;  // u may be null
  void gripper(int close);
  int hasForceSensor();
  int getForce(float f[6]);
  int zeroForce();
  int hasAccelSensor();
  int getAccel(float a[6]);
  int zeroAccel();

  int recvUserMessage(char* buffer, int length);
  // Waits at most ms until the runtime has taken note of everything its
  // console and logger sent before the call (KaChannelWatcher::settle).
  int settleChannels(int ms) { return watcher_ ? watcher_->settle(ms) : 1; }
  void gatherStart(int seconds, const char* name);
  int setGatherMessage(float time, const float first[3], const float second[3]);
  void handleGatherMessage();

private:
  KaServoRuntime(const KaServoRuntime&) = delete;
  KaServoRuntime& operator=(const KaServoRuntime&) = delete;

  static void onStall(void* self, long long stalledNs, long long limitNs);
  static void onSignalWhileStalled(void* self, int signo);
  // The ring's final sample and its end, by whoever holds the arm: the
  // servo thread, or the watchdog's thread once it has stopped the arm.
  void endTelemetry(const char* reason, int missed);
  // Holds each of tau_ to its joint's ceiling; notes and says (at most once
  // a second) what it held.
  void clampToCeilings(const char* caller);

  int servoRate_;
  KaRuntimeConfig config_;
  long periodNs_;
  KaServoSession session_;
  KaArmAccess& access_;  // the session's
  std::unique_ptr<KaIPBoardIntf> arm_;
  std::unique_ptr<KaTimer> timer_;
  std::unique_ptr<KaServerSocket> serverUser_;
  std::unique_ptr<KaServerSocket> serverGather_;
  KaSocket* clientUser_;    // owned by serverUser_
  KaSocket* clientGather_;  // owned by serverGather_
  std::unique_ptr<KaDataInput> inUser_;
  std::unique_ptr<KaDataOutput> outUser_;
  int userMore_;  // inUser_ may deliver a line without a new arrival (servo thread)
  std::unique_ptr<KaChannelWatcher> watcher_;
  std::unique_ptr<KaGatherChannel> gather_;  // uses watcher_
  KaRuntimeTexts texts_;
  int missed_;
  // This run's state for armview and other readers. Written by whoever
  // holds the arm: the servo thread inside the arm access, or the
  // watchdog's thread once it has stopped a stalled arm (it then ends the
  // ring and says so in stallEnded_).
  KaTelemetryWriter telemetry_;
  std::atomic<int> stallEnded_;
  char endReason_[64];

  float jpos_[6];
  float jvel_[6];
  float tau_[6];
  // The torque ceiling: every torque written to the arm lies within
  // -ceiling_[k] .. ceiling_[k]. Servo thread only.
  float ceiling_[6];
  float commanded_[6];       // the torques last written to the arm, joints 1..6
  unsigned clampedNow_;      // joints held to their ceiling since the last publish (bit k: joint k + 1)
  long long clampedCalls_;   // torque writes that held a joint, this run
  long long ticks_;          // completed waits, this run
  long long clampSaidTick_;  // the tick of the last line about a hold, or -1
};

#endif
