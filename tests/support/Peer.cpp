/*
 * Plays one end of a message channel for a test. A successful connect or attach must come first,
 * since it builds the reader and writer that the other calls use. Lines and actions are written
 * into out, and send then flushes them as one message.
 */
#include "support/Peer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include "support/Processes.h"

KaSocket* acceptWithin(KaServerSocket& server, int ms) {
  struct pollfd p = {server.socketFD(), POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return nullptr;
  return server.accept();
}

int Peer::connect(int port) {
  // Comes before close, so if no listener appears the existing connection stays usable.
  if (!awaitListening(port)) return 0;
  close();
  socket = new KaSocket(KA_PROTOCOL_HOST, port);
  ownsSocket_ = 1;
  int one = 1;
  setsockopt(socket->socketFD(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  in = new KaDataInput(socket, KA_MSG_CAPACITY);
  out = new KaDataOutput(socket, KA_MSG_CAPACITY);
  return socket->flag();
}

int Peer::attach(KaSocket* accepted) {
  close();
  if (!accepted) return 0;
  socket = accepted;
  ownsSocket_ = 0;
  in = new KaDataInput(socket, KA_MSG_CAPACITY);
  out = new KaDataOutput(socket, KA_MSG_CAPACITY);
  return 1;
}

void Peer::close() {
  // The reader and writer were built on the socket, so they go first.
  delete in;
  delete out;
  if (ownsSocket_) delete socket;
  ownsSocket_ = 0;
  in = nullptr;
  out = nullptr;
  socket = nullptr;
}

int Peer::next(int ms) {
  // Timed by the clock, not by counting polls: a poll may return early
  // without a whole message to read.
  const long long end = monotonicMs() + ms;
  for (;;) {
    int n = in->ready();
    // A size of 0 is a message too; only a negative one means keep waiting.
    if (n >= 0) return n;
    long long left = end - monotonicMs();
    if (left < 0) return -1;
    struct pollfd p = {socket->socketFD(), POLLIN, 0};
    // Waits 1 ms at most, then asks the reader again.
    poll(&p, 1, left > 1 ? 1 : static_cast<int>(left));
  }
}

void Peer::send(int type) {
  out->flush(type);
  sleepMs(1);
  if (afterSend) afterSend();
}

void Peer::sendLine(const std::string& line, int type) {
  out->writeChar(line.data(), static_cast<int>(line.size()));
  send(type);
}

void Peer::action(int a) {
  out->writeInt(&a, 1);
  send(KA_MSG_GATHER_ACTION);
}
