#ifndef KA_SOCKET_H
#define KA_SOCKET_H

// One connected TCP stream, made from a descriptor that a server accepted or
// by connecting to a host and port. A usable socket (flag() 1) is in
// non-blocking mode, so the message layer can poll it from a servo loop.
//
// Failures are reported through perror and never stop the caller. A refused
// connection is reported but leaves flag() at 1; sends on it then fail
// (without a SIGPIPE) and reads deliver nothing.
//
// A KaSocket made by connecting belongs to whoever made it; one returned by
// KaServerSocket::accept belongs to the server socket.
class KaSocket {
public:
  explicit KaSocket(int descriptor);  // takes over an accepted descriptor
  KaSocket(const char* host, int port);
  ~KaSocket();

  void close();  // closes the descriptor once; socketFD() is then -1
  int flag() const { return flag_; }
  int socketFD() const { return socketFD_; }

  int Init();                               // non-blocking mode; 1 or 0
  int Connect(const char* host, int port);  // 0 when the host is unknown or no socket could be made

private:
  KaSocket(const KaSocket&) = delete;
  KaSocket& operator=(const KaSocket&) = delete;

  int flag_;
  int socketFD_;
};

#endif
