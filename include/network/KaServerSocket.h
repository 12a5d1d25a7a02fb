#ifndef KA_SERVER_SOCKET_H
#define KA_SERVER_SOCKET_H

#include <memory>

#include "network/KaSocket.h"

// A listening TCP socket on a local port that accepts one client at a time.
// By default it listens on the loopback address only: every program of the
// system runs on one host. The second constructor binds another address
// (dotted IPv4, "0.0.0.0" for every interface) for a deliberate deployment.
//
// flag() is 1 when the socket listens. When it could not be created, bound
// or set listening the failure is reported through perror, flag() is 0 and
// accept() returns null at once instead of waiting.
//
// The server socket owns the KaSocket that accept() returns: callers use it
// but never delete it. It is deleted by the next accept() and by the
// destructor.
class KaServerSocket {
public:
  explicit KaServerSocket(int port);              // loopback address
  KaServerSocket(const char* address, int port);  // the given IPv4 address
  ~KaServerSocket();

  void close();  // stops listening; the accepted connection is kept
  int flag() const { return flag_; }
  int socketFD() const { return socketFD_; }  // the listening descriptor, -1 when closed

  int Init(const char* address, int port);
  // Drops the connection held, then blocks until a client connects. Returns
  // the new connection (owned by this object) or null when accepting failed.
  KaSocket* accept();

private:
  KaServerSocket(const KaServerSocket&) = delete;
  KaServerSocket& operator=(const KaServerSocket&) = delete;

  int flag_;
  int socketFD_;
  std::unique_ptr<KaSocket> socket_;  // the connection accepted last, or null
};

#endif
