#ifndef KA_ARMVIEW_SOCKET_SESSION_H
#define KA_ARMVIEW_SOCKET_SESSION_H

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <memory>
#include <string>

#include "KaArmViewSession.h"

class KaArmViewServer;

// One page's WebSocket: armview's messages go out in order, one write at a
// time. What the page sends is read (so that pings and the close handshake
// work) and dropped. A page that falls more than kMaxQueued messages
// behind loses the oldest ones it has not been sent; a page that leaves a
// message unread for the server's kSendTimeoutMs (its connection's buffers
// full) is closed.
class KaArmViewSocketSession : public KaArmViewSession,
                               public std::enable_shared_from_this<KaArmViewSocketSession> {
public:
  static const size_t kMaxQueued = 64;

  KaArmViewSocketSession(boost::beast::tcp_stream stream, KaArmViewServer& server);
  ~KaArmViewSocketSession();
  void run(boost::beast::http::request<boost::beast::http::string_body> req);
  void send(const std::shared_ptr<const std::string>& message);

  int isPage() const override { return 1; }
  int64_t stalledMs(int64_t nowMs) const override { return writing_ ? nowMs - writeSinceMs_ : 0; }

private:
  void read();
  void write();
  void watch();  // closes the session when a write has waited too long
  void closeNow() override;

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer in_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  boost::asio::steady_timer watchdog_;
  KaArmViewServer& server_;
  int64_t writeSinceMs_;  // when the write under way began
  bool open_;
  bool writing_;
};

#endif
