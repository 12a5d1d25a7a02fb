#ifndef KA_ARMVIEW_HTTP_SESSION_H
#define KA_ARMVIEW_HTTP_SESSION_H

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>

#include "KaArmViewSession.h"

class KaArmViewServer;

// One HTTP connection of armview: answers GET and HEAD for the server's
// files, hands a WebSocket upgrade of /ws over to a KaArmViewSocketSession,
// and refuses everything else. Requests are limited to small headers and
// no body, and to one Host header; a connection idle for 30 s is closed.
class KaArmViewHttpSession : public KaArmViewSession,
                             public std::enable_shared_from_this<KaArmViewHttpSession> {
public:
  KaArmViewHttpSession(boost::asio::ip::tcp::socket socket, KaArmViewServer& server);
  ~KaArmViewHttpSession();
  void run();

  int isPage() const override { return 0; }
  // How long it has waited for a request (0 while it answers one).
  int64_t stalledMs(int64_t nowMs) const override { return waitingSinceMs_ ? nowMs - waitingSinceMs_ : 0; }

private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;
  void read();
  void onRead(boost::beast::error_code ec);
  void reply(const Request& req);
  void send(Response res);
  void refuse(boost::beast::http::status status, unsigned version, const char* why);
  void closeNow() override;

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::shared_ptr<Response> response_;
  KaArmViewServer& server_;
  int64_t waitingSinceMs_;  // when it began to wait for a request; 0 while answering
  bool upgraded_;
};

#endif
