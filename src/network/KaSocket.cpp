/*
 * Owns one TCP descriptor, either handed over by the caller or opened by Connect, and closes it on
 * destruction. Both ways switch the descriptor to non-blocking mode, so later reads and writes
 * return at once instead of waiting.
 */
#include "network/KaSocket.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

KaSocket::KaSocket(int descriptor) : flag_(0), socketFD_(descriptor) { flag_ = Init(); }

KaSocket::KaSocket(const char* host, int port) : flag_(0), socketFD_(-1) { flag_ = Connect(host, port); }

KaSocket::~KaSocket() { close(); }

void KaSocket::close() {
  if (socketFD_ >= 0) ::close(socketFD_);
  // Marking the descriptor as gone makes a second close, such as the destructor's, do nothing.
  socketFD_ = -1;
}

int KaSocket::Init() {
  int on = 1;
  if (ioctl(socketFD_, FIONBIO, &on) < 0) {
    perror("KaSocket::Init():ioctl() F_SETFL, FNDELAY");
    return 0;
  }
  return 1;
}

int KaSocket::Connect(const char* host, int port) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  // Asking for IPv4 only is what makes the cast of ai_addr to sockaddr_in valid below.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    // The resolver has error codes of its own; print them the way perror would.
    fprintf(stderr, "KaSocket: Connect() error: %s\n", rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
    return 0;
  }
  struct sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  // Only the first address found is used. It is copied out before freeaddrinfo releases the list,
  // and the port is filled in here because none was given to the resolver.
  address.sin_addr = reinterpret_cast<struct sockaddr_in*>(found->ai_addr)->sin_addr;
  address.sin_port = htons(static_cast<unsigned short>(port));
  freeaddrinfo(found);

  socketFD_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socketFD_ < 0) {
    perror("KaSocket: can't open stream socket");
    return 0;
  }
  if (connect(socketFD_, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) < 0)
    perror("KaSocket: can't connect to server");

  int on = 1;
  // Done after connect, which therefore still blocks until the attempt is decided.
  if (ioctl(socketFD_, FIONBIO, &on) < 0) {
    perror("KaSocket::Connect():ioctl() F_SETFL, FNDELAY");
    return 0;
  }
  return 1;
}
