#ifndef KA_TEST_LOOPBACK_H
#define KA_TEST_LOOPBACK_H

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "network/KaServerSocket.h"
#include "network/KaSocket.h"

// The local port a listening descriptor was given.
inline int localPort(int fd) {
  struct sockaddr_in a;
  socklen_t length = sizeof(a);
  getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

// One TCP connection over the loopback address on a port the system picks:
// `client` connected by name, `served` the end the server accepted.
struct Loopback {
  KaServerSocket server{0};
  KaSocket* client = nullptr;
  KaSocket* served = nullptr;

  Loopback() {
    client = new KaSocket("localhost", localPort(server.socketFD()));
    served = server.accept();
  }
  ~Loopback() { delete client; }
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;
};

inline void sendBytes(int fd, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += n;
  }
}

// Reads exactly count bytes, waiting at most a second for them.
inline std::vector<unsigned char> recvBytes(int fd, size_t count) {
  std::vector<unsigned char> bytes;
  while (bytes.size() < count) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    unsigned char chunk[256];
    size_t want = count - bytes.size() < sizeof(chunk) ? count - bytes.size() : sizeof(chunk);
    ssize_t n = recv(fd, chunk, want, 0);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

// Bytes waiting on fd, after a moment for loopback delivery.
inline int waiting(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  poll(&p, 1, 200);
  int n = 0;
  ioctl(fd, FIONREAD, &n);
  return n;
}

#endif
