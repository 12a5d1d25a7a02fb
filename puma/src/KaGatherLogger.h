#ifndef KA_GATHER_LOGGER_H
#define KA_GATHER_LOGGER_H

#include <signal.h>

#include <memory>

#include "KaGatherChannel.h"
#include "KaGatherRecording.h"
#include "network/KaPortPlan.h"

class KaDataInput;
class KaDataOutput;
class KaServerSocket;
class KaSocket;

// The logger: listens for the console on port 5200, connects to the
// control program's gather channel on port 5300 (both moved by KA_PORT_BASE), and records each recording
// the control program announces (KaGatherRecording), with one handler per
// kind of message. connect() makes both connections; attach() takes two
// already made (any connected stream sockets, a socketpair's ends included),
// so the logger runs the same over either.
//
// Samples are asked for ahead: up to kRequestsAhead requests are out at a
// time, each answered by one sample, never more than the recording has.
// So a logger that fell behind (descheduled, stopped) lets the control
// program send its backlog in a burst instead of one sample per round trip.
//
// A recording ends complete (saved, and the control program is told with
// the saved action), or cut short and saved with what came: by a new start,
// by the console's exit, by the control program going away, or by a stop
// signal. The logger ends on the console's exit, on a stop signal, or once
// neither peer can send anything any more.
class KaGatherLogger {
public:
  static const int kRequestsAhead = 64;

  KaGatherLogger();
  ~KaGatherLogger();

  // Start-up: waits for the console on ports.console() (5200 by default),
  // then connects to the control program on ports.gather() (5300) and
  // prints "start: Gather".
  void connect(const KaPortPlan& ports);
  // Start-up over connections already made: console and servo are usable
  // sockets (flag() 1), the console's and the control program's, neither
  // owned; each must outlive the logger. Prints "start: Gather". Called
  // once, instead of connect(). A null socket is a peer that never sends.
  void attach(KaSocket* console, KaSocket* servo);
  // The loop, after connect() or attach(). stop is set (by a signal handler) to the number of
  // a signal that asks the logger to end; the signals missing from
  // `unblocked` are blocked by the caller and taken only while the logger
  // sleeps. The
  // exit status: 0, or 1 when a recording could not be saved.
  int run(volatile sig_atomic_t* stop, const sigset_t* unblocked);

private:
  KaGatherLogger(const KaGatherLogger&) = delete;
  KaGatherLogger& operator=(const KaGatherLogger&) = delete;

  void handleConsole(int n);
  void handleServo(int n);
  void handleStart(int n);
  void handleSample(int n);
  void requestMore();
  void endRecording(const char* reason);
  void sendSaved();

  std::unique_ptr<KaServerSocket> serverUser_;
  KaSocket* clientUser_ = nullptr;  // owned by serverUser_, or by attach()'s caller
  std::unique_ptr<KaDataInput> inUser_;
  std::unique_ptr<KaDataOutput> outUser_;
  std::unique_ptr<KaSocket> clientServo_;  // made by connect()
  KaSocket* servo_ = nullptr;              // the control program's: clientServo_, or attach()'s
  std::unique_ptr<KaDataInput> inServo_;
  std::unique_ptr<KaDataOutput> outServo_;

  KaGatherChannel channels_[2];  // the console, the control program
  KaGatherRecording recording_;
  int requested_ = 0;  // requests sent for the current recording
  int answered_ = 0;   // samples received for it, stored or not
  int done_ = 0;       // the console asked to exit
  int failed_ = 0;     // a recording could not be saved
};

#endif
