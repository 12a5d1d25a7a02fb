#ifndef KA_TEST_SUPPORT_PEER_H
#define KA_TEST_SUPPORT_PEER_H

// One end of a message channel on the system's ports, as a test plays it:
// the console or logger connecting to a runtime, or the control program's
// end accepted from one of its server sockets.

#include <string>

#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaServerSocket.h"
#include "network/KaSocket.h"

// Accepts on the server if a client comes within ms; null otherwise. The
// server owns the socket, as with KaServerSocket::accept.
KaSocket* acceptWithin(KaServerSocket& server, int ms = 5000);

// Owns the reader and writer, and the socket it connected itself; all three
// are null until connect or attach succeeds.
struct Peer {
  KaSocket* socket = nullptr;
  KaDataInput* in = nullptr;
  KaDataOutput* out = nullptr;

  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { close(); }

  // Waits for a listener on the port, then connects (without Nagle's delay,
  // so that two messages in a row need no acknowledgement between them):
  // 1 when connected.
  int connect(int port);
  // Uses a socket a server accepted (the server keeps owning it): 1 unless
  // it is null.
  int attach(KaSocket* accepted);
  void close();

  // The next message within ms: its payload size, or -1. Its type is then
  // in->type().
  int next(int ms = 3000);
  // Sends what out holds as one message and gives the loopback a moment to
  // deliver it (and afterSend, when set, its turn).
  void send(int type);
  void sendLine(const std::string& line, int type = KA_MSG_COMMAND_LINE);
  void request() { send(KA_MSG_GATHER_SAMPLE); }
  void action(int a);

  // Called after every send when set: a test of a runtime in its own
  // process waits there until the runtime has taken note of what was sent.
  static inline void (*afterSend)() = nullptr;

private:
  int ownsSocket_ = 0;
};

#endif
