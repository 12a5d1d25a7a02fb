#ifndef KA_SERVO_RUNTIME_H
#define KA_SERVO_RUNTIME_H

#include <memory>

#include "KaGatherQueue.h"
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
// the middle of an operation of the servo thread; the texts' writer thread
// only writes texts.
class KaServoRuntime {
public:
  // What WaitNextTick must do once the tick is over.
  enum TickEnd {
    KA_TICK_ON = 0,   // carry on
    KA_TICK_OVERRUN,  // ticks were missed: shut down
    KA_TICK_SIGNAL,   // a stop signal came (pendingSignal()): shut down, then its course
    KA_TICK_STOPPED   // the arm was stopped (stall, fault): shut down and end the program
  };

  explicit KaServoRuntime(int servoRate);
  ~KaServoRuntime();  // ShutDown's steps: arm safe first, then release

  // InitManipulator's steps after the arm interface was built and checked.
  void start(KaIPBoardIntf* arm);

  int servoRate() const { return servoRate_; }
  long periodNs() const { return periodNs_; }
  KaRuntimeTexts& texts() { return texts_; }
  KaTelemetryWriter& telemetry() { return telemetry_; }
  const char* stopReason() const { return session_.stopReason(); }

  TickEnd waitNextTick();
  int missedTicks() const { return missed_; }
  float time();

  void encoderReset();
  void getPos(float q[3], float r[3]);
  void getVel(float dq[3], float dr[3]);
  void setTorque(const float t[3], const float u[3]);  // u null: the runtime holds joints 1, 4, 6
  void gripper(int close);
  int hasForceSensor();
  int getForce(float f[6]);
  int zeroForce();
  int hasAccelSensor();
  int getAccel(float a[6]);
  int zeroAccel();

  int recvUserMessage(char* buffer, int length);
  void gatherStart(int seconds, const char* name);
  int setGatherMessage(float time, const float first[3], const float second[3]);
  void handleGatherMessage();

  // The most messages read from, and samples sent to, the logger in one tick.
  static const int kGatherMessagesPerTick = 8;
  static const int kGatherSamplesPerTick = 8;
  static const int kGatherSeconds = 90;

private:
  KaServoRuntime(const KaServoRuntime&) = delete;
  KaServoRuntime& operator=(const KaServoRuntime&) = delete;

  static void onStall(void* self, long long stalledNs, long long limitNs);
  static void onSignalWhileStalled(void* self, int signo);
  int sendRequested(int most);

  int servoRate_;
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
  std::unique_ptr<KaDataInput> inGather_;
  std::unique_ptr<KaDataOutput> outGather_;
  std::unique_ptr<KaGatherQueue> gather_;
  KaRuntimeTexts texts_;
  int missed_;
  KaTelemetryWriter telemetry_;  // this run's state for armview and other readers

  float jpos_[6];
  float jvel_[6];
  float tau_[6];
};

#endif
