#ifndef KA_TEST_COMPANIONS_H
#define KA_TEST_COMPANIONS_H

// The console and the logger as a test plays them: the far ends of the
// command channel (port 5100) and the gather channel (port 5300) of a
// runtime in this process, connected from a thread while InitManipulator
// waits for them.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <string>
#include <functional>
#include <thread>

#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaSocket.h"

inline void sleepMs(int ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// 1 while some socket of this host listens on the IPv4 port.
inline int listening(int port) {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state;
    in >> slot >> local >> remote >> state;
    if (state == "0A" && strtol(local.substr(local.find(':') + 1).c_str(), nullptr, 16) == port) return 1;
  }
  return 0;
}

inline int awaitListening(int port, int ms = 5000) {
  for (int waited = 0; waited <= ms; waited += 5) {
    if (listening(port)) return 1;
    sleepMs(5);
  }
  return 0;
}

// One end of a channel.
struct Peer {
  KaSocket* socket = nullptr;
  KaDataInput* in = nullptr;
  KaDataOutput* out = nullptr;

  ~Peer() { close(); }
  int connect(int port) {
    if (!awaitListening(port)) return 0;
    socket = new KaSocket(KA_PROTOCOL_HOST, port);
    int one = 1;   // two messages in a row must not wait for an acknowledgement
    setsockopt(socket->socketFD(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    in = new KaDataInput(socket, KA_MSG_CAPACITY);
    out = new KaDataOutput(socket, KA_MSG_CAPACITY);
    return socket->flag();
  }
  void close() {
    delete in;
    delete out;
    delete socket;
    in = nullptr;
    out = nullptr;
    socket = nullptr;
  }
  // The next message within ms: its payload size, or -1.
  int next(int ms = 2000) {
    for (int waited = 0; waited <= ms; waited++) {
      int n = in->ready();
      if (n >= 0) return n;
      struct pollfd p = {socket->socketFD(), POLLIN, 0};
      poll(&p, 1, 1);
    }
    return -1;
  }
  // Sends a message and gives the loopback a moment to deliver it.
  void send(int type) {
    out->flush(type);
    sleepMs(1);
  }
  void sendLine(const std::string& line, int type = KA_MSG_COMMAND_LINE) {
    out->writeChar(line.data(), static_cast<int>(line.size()));
    send(type);
  }
  void request() { send(KA_MSG_GATHER_SAMPLE); }
  void action(int a) {
    out->writeInt(&a, 1);
    send(KA_MSG_GATHER_ACTION);
  }
};

// Connects the console, then the logger, from a thread of its own.
class Companions {
public:
  Peer user;
  Peer gather;

  void start() {
    thread_ = std::thread([this] {
      user.connect(KA_PORT_COMMAND);
      if (beforeGather_) beforeGather_();
      gather.connect(KA_PORT_GATHER);
    });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // Runs between the two connections, on the connecting thread.
  template <class F>
  void beforeGather(F f) {
    beforeGather_ = f;
  }
  ~Companions() { join(); }

private:
  std::thread thread_;
  std::function<void()> beforeGather_;
};

#endif
