/*
 * Serves one HTTP connection: it reads a request, checks its Host, then either answers with a file
 * or hands the socket over to a WebSocket session. Control runs in a loop, from read() to onRead()
 * to reply() to send(), and back to read() while the connection is kept alive. Each pending read
 * or write holds a shared_ptr to the session, so the session lives until a handler returns without
 * starting another operation.
 */
#include "KaArmViewHttpSession.h"

#include <stdio.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <boost/beast/websocket.hpp>

#include "KaArmViewServer.h"
#include "KaArmViewSocketSession.h"

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Set once for each whole read or write and not extended by progress, so a request that trickles
// in for longer than this is cut off too.
const auto kIdle = std::chrono::seconds(30);

const char* contentType(const std::string& path) {
  auto ends = [&](const char* ext) {
    // The size test comes first because path.size() - e.size() would wrap around for a path
    // shorter than the extension.
    const std::string e(ext);
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html") || path == "/") return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace

KaArmViewHttpSession::KaArmViewHttpSession(boost::asio::ip::tcp::socket socket, KaArmViewServer& server)
    : stream_(std::move(socket)), server_(server), waitingSinceMs_(0), upgraded_(false) {}

KaArmViewHttpSession::~KaArmViewHttpSession() {
  // After an upgrade the WebSocket holds this place in the count, so giving it back here would
  // count it twice.
  if (!upgraded_) server_.leave();
}

void KaArmViewHttpSession::run() { read(); }

void KaArmViewHttpSession::closeNow() {
  // Closing makes a pending read or write finish with an error, and its handler then lets go of
  // the session.
  beast::error_code ec;
  stream_.socket().close(ec);
}

// Answers once and closes.
void KaArmViewHttpSession::refuse(http::status status, unsigned version, const char* why) {
  Response res(status, version);
  res.set(http::field::content_type, "text/plain");
  res.body() = why;
  // This makes need_eof() true, which is what send() goes by to shut the connection down after the
  // write.
  res.keep_alive(false);
  res.prepare_payload();
  send(std::move(res));
}

void KaArmViewHttpSession::read() {
  waitingSinceMs_ = KaArmViewServer::nowMs();
  // A parser takes only one message, so each request gets a new one; buffer_ stays, as it may
  // already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(8192);
  parser_->body_limit(0);  // nothing this server answers takes a body
  stream_.expires_after(kIdle);
  auto self = shared_from_this();
  http::async_read(stream_, buffer_, *parser_,
                   [self](beast::error_code ec, std::size_t) { self->onRead(ec); });
}

void KaArmViewHttpSession::onRead(beast::error_code ec) {
  waitingSinceMs_ = 0;
  if (ec == http::error::end_of_stream) {
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
    return;
  }
  if (ec) {
    // A request too large or malformed is answered once before closing.
    if (ec == http::error::body_limit || ec == http::error::header_limit || ec == http::error::bad_method ||
        ec == http::error::bad_target || ec == http::error::bad_version || ec == http::error::bad_field ||
        ec == http::error::bad_value) {
      // No parsed request is at hand to take the version from, so 11, HTTP/1.1, is used. Other
      // errors, such as a timeout, get no answer.
      refuse(http::status::bad_request, 11, "bad request\n");
    }
    return;
  }
  Request req = parser_->release();
  // Two Host headers (or two Origins) name two parties: which one a proxy
  // or a browser went by is anyone's guess, so neither is taken.
  if (req.count(http::field::host) > 1 || req.count(http::field::origin) > 1) {
    refuse(http::status::bad_request, req.version(), "bad request: more than one Host or Origin\n");
    return;
  }
  const std::string host(req[http::field::host]);
  if (!server_.hostAllowed(host)) {
    refuse(http::status::forbidden, req.version(), "armview answers only to 127.0.0.1 and localhost\n");
    return;
  }
  if (beast::websocket::is_upgrade(req)) {
    const std::string origin(req[http::field::origin]);
    if (req.target() != "/ws" || !server_.originAllowed(origin)) {
      refuse(http::status::forbidden, req.version(), "no such WebSocket for this origin\n");
      return;
    }
    upgraded_ = true;  // the session count goes over to the WebSocket
    // Otherwise the deadline set in read() would go along with the stream and end the WebSocket.
    stream_.expires_never();
    auto page = std::make_shared<KaArmViewSocketSession>(std::move(stream_), server_);
    server_.addPage(page);
    page->run(std::move(req));
    return;
  }
  reply(req);
}

void KaArmViewHttpSession::reply(const Request& req) {
  Response res;
  res.version(req.version());
  res.keep_alive(req.keep_alive());
  res.set(http::field::server, "armview");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  std::string target(req.target());
  const size_t query = target.find('?');
  // "/app.js?v=2" is looked up as "/app.js".
  if (query != std::string::npos) target.resize(query);
  const std::string* file = server_.fileFor(target);
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    res.result(http::status::method_not_allowed);
    res.set(http::field::allow, "GET, HEAD");
    res.set(http::field::content_type, "text/plain");
    res.body() = "method not allowed\n";
  } else if (!file) {
    res.result(http::status::not_found);
    res.set(http::field::content_type, "text/plain");
    res.body() = "not found\n";
  } else {
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream body;
    if (in) body << in.rdbuf();
    // True when the file could not be opened; an empty file marks only body as failed, so it is
    // still answered with 200.
    if (!in) {
      res.result(http::status::internal_server_error);
      res.set(http::field::content_type, "text/plain");
      res.body() = "missing " + target + " (run scripts/setup-web.sh)\n";
    } else {
      res.result(http::status::ok);
      res.set(http::field::content_type, contentType(target));
      res.body() = body.str();
    }
  }
  res.prepare_payload();
  // Cleared only after prepare_payload(), so HEAD reports the Content-Length that GET would.
  if (req.method() == http::verb::head) res.body().clear();
  send(std::move(res));
}

void KaArmViewHttpSession::send(Response res) {
  // async_write keeps only a reference, so the response must live in the session until the handler
  // runs.
  response_ = std::make_shared<Response>(std::move(res));
  auto self = shared_from_this();
  stream_.expires_after(kIdle);
  http::async_write(stream_, *response_, [self](beast::error_code ec, std::size_t) {
    // Asked before the reset, which destroys the response.
    bool close = self->response_->need_eof();
    self->response_.reset();
    if (ec) return;
    if (close) {
      self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
      return;
    }
    self->read();
  });
}
