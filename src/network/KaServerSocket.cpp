/*
 * Listens on an IPv4 address and hands out one connected client at a time. The constructor
 * creates, binds and starts the socket through Init and keeps the outcome in flag_. accept waits
 * for a client and keeps the KaSocket it returns in socket_, so the pointer is good only until the
 * next accept or the destruction of this object.
 */
#include "network/KaServerSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

KaServerSocket::KaServerSocket(int port) : flag_(0), socketFD_(-1) { flag_ = Init("127.0.0.1", port); }

KaServerSocket::KaServerSocket(const char* address, int port) : flag_(0), socketFD_(-1) {
  flag_ = Init(address, port);
}

KaServerSocket::~KaServerSocket() {
  socket_.reset();
  close();
}

void KaServerSocket::close() {
  if (socketFD_ >= 0) ::close(socketFD_);
  socketFD_ = -1;
}

int KaServerSocket::Init(const char* address, int port) {
  int ok = 1;
  socketFD_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socketFD_ < 0) {
    perror("KaServerSocket: can't open stream socket");
    ok = 0;
  }
  int on = 1;
  // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
  setsockopt(socketFD_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));

  struct sockaddr_in local;
  memset(&local, 0, sizeof(local));
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<unsigned short>(port));
  int bound = 0;
  if (inet_pton(AF_INET, address, &local.sin_addr) != 1)
    errno = EINVAL;
  else if (bind(socketFD_, reinterpret_cast<struct sockaddr*>(&local), sizeof(local)) == 0)
    bound = 1;
  if (!bound) {
    perror("KaServerSocket: can't bind local address");
    return 0;
  }
  // (an unbound socket is never set listening: it would be given a random port)
  if (listen(socketFD_, 1) < 0) {
    perror("KaServerSocket: can't listen error");
    ok = 0;
  }
  return ok;
}

KaSocket* KaServerSocket::accept() {
  socket_.reset();

  int off = 0, on = 1;
  // The listening socket is switched to blocking for the wait and back afterwards.
  if (ioctl(socketFD_, FIONBIO, &off) < 0) perror("KaServerSocket::accept():ioctl() F_SETFL, FNDELAY");
  struct sockaddr_in peer;
  socklen_t length = sizeof(peer);
  int descriptor = accept4(socketFD_, reinterpret_cast<struct sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  // The ioctl below may overwrite errno, so the reason accept4 failed is kept for perror.
  int acceptErrno = errno;
  if (ioctl(socketFD_, FIONBIO, &on) < 0) perror("KaServerSocket::accept():ioctl() F_SETFL, FNDELAY");

  if (descriptor < 0) {
    errno = acceptErrno;
    perror("KaServerSocket: accept error");
  } else {
    socket_.reset(new KaSocket(descriptor));
  }
  // Null after a failure, because the previous client was released on entry.
  return socket_.get();
}
