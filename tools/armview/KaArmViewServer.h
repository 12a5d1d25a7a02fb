#ifndef KA_ARMVIEW_SERVER_H
#define KA_ARMVIEW_SERVER_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KaArmViewSession;
class KaArmViewSocketSession;

// armview's web server, on the loopback address only: serves the page and
// the browser libraries from a fixed table of files (nothing else on disk
// is reachable), and pushes the feed's messages to every page over a
// WebSocket at /ws.
//
// Only requests addressed to this host by a loopback name are answered
// (Host 127.0.0.1, localhost or [::1] with this port), and a WebSocket is
// accepted only from a page of this server (or from a client that names no
// origin): a web site open in the same browser can neither read the page
// nor the arm's state (and a request that names two hosts is refused as a
// bad request). Sessions are bounded in number, request size and idle
// time; a page that does not keep up loses its oldest messages, never the
// server its memory, and a page that takes nothing for kSendTimeoutMs is
// closed. When every slot is taken a new connection still gets in: the
// session that has kept the server waiting longest goes (a page with data
// unread, or an HTTP connection with no request, for more than
// kStalledMs), else the oldest page, else the oldest HTTP connection; so
// the operator's page always gets in, whatever holds the slots.
// Runs on the one thread of its io_context.
class KaArmViewServer {
public:
  static const int kMaxSessions = 64;
  static const int64_t kSendTimeoutMs = 5000;
  static const int64_t kStalledMs = 1000;

  // files: URL path -> file on disk.
  KaArmViewServer(boost::asio::io_context& io, std::map<std::string, std::string> files);

  // Listens on 127.0.0.1:port (0: a port the system chooses). 1 on success;
  // 0 with the reason on standard error.
  int listen(unsigned short port);
  unsigned short port() const { return port_; }

  // Makes the messages a page gets first when it connects; called once for
  // each page, when it connects.
  using Greeting = std::vector<std::shared_ptr<const std::string>>;
  void setGreeting(std::function<Greeting()> make) { greeting_ = std::move(make); }
  // Sends the message to every connected page.
  void broadcast(const std::shared_ptr<const std::string>& message);

  // For the sessions.
  const std::string* fileFor(const std::string& path) const;
  int hostAllowed(const std::string& host) const;
  int originAllowed(const std::string& origin) const;
  int admit();  // 1 if one more session may run (room made when needed); counts it
  void enroll(const std::shared_ptr<KaArmViewSession>& session);  // an admitted session, for eviction
  void leave();                                                   // a session ended
  static int64_t nowMs();
  void addPage(const std::shared_ptr<KaArmViewSocketSession>& page);
  Greeting greeting() const;

private:
  void accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  std::map<std::string, std::string> files_;
  std::vector<std::weak_ptr<KaArmViewSocketSession>> pages_;
  std::vector<std::weak_ptr<KaArmViewSession>> sessions_;  // enrolled, oldest first
  std::function<Greeting()> greeting_;
  unsigned short port_;
  int live_;  // sessions admitted and not yet ended
};

#endif
