/*
 * Pushes text messages to one WebSocket peer through a bounded queue. run() completes the
 * handshake, then a read loop and a watchdog run beside the writes that send() starts. Each
 * pending handler holds a shared_ptr to the session, keeping it alive; open_ turning false stops
 * new sends and watchdog rounds.
 */
#include "KaArmViewSocketSession.h"

#include <chrono>

#include "KaArmViewServer.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;

KaArmViewSocketSession::KaArmViewSocketSession(beast::tcp_stream stream, KaArmViewServer& server)
    : ws_(std::move(stream)),
      watchdog_(ws_.get_executor()),
      server_(server),
      writeSinceMs_(0),
      open_(false),
      writing_(false) {}

KaArmViewSocketSession::~KaArmViewSocketSession() { server_.leave(); }

void KaArmViewSocketSession::run(beast::http::request<beast::http::string_body> req) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(4096);
  auto self = shared_from_this();
  ws_.async_accept(req, [self](beast::error_code ec) {
    if (ec) return;
    // Set before the greeting, as send() drops messages while open_ is false.
    self->open_ = true;
    for (const auto& hello : self->server_.greeting())
      if (hello) self->send(hello);
    self->read();
    self->watch();
  });
}

void KaArmViewSocketSession::closeNow() {
  open_ = false;
  beast::error_code ec;
  // Makes the pending read and write fail, so their handlers let go of the session.
  beast::get_lowest_layer(ws_).socket().close(ec);
  watchdog_.cancel();
}

void KaArmViewSocketSession::watch() {
  // Checks every 1000 ms (5000 / 5), so a stuck write is ended about 5 to 6 s after it began.
  watchdog_.expires_after(std::chrono::milliseconds(KaArmViewServer::kSendTimeoutMs / 5));
  auto self = shared_from_this();
  watchdog_.async_wait([self](beast::error_code ec) {
    if (ec || !self->open_) return;
    if (self->stalledMs(KaArmViewServer::nowMs()) > KaArmViewServer::kSendTimeoutMs) {
      self->evict();  // takes nothing: the slot goes to someone who does
      return;
    }
    self->watch();
  });
}

void KaArmViewSocketSession::read() {
  auto self = shared_from_this();
  ws_.async_read(in_, [self](beast::error_code ec, std::size_t) {
    if (ec) {
      self->open_ = false;
      self->watchdog_.cancel();
      return;
    }
    // Without this the buffer would keep every message received.
    self->in_.consume(self->in_.size());
    self->read();
  });
}

void KaArmViewSocketSession::send(const std::shared_ptr<const std::string>& message) {
  if (!open_) return;
  queue_.push_back(message);
  // The oldest waiting goes; the one being written (the front, while
  // writing) stays until its write ends.
  while (queue_.size() > kMaxQueued) queue_.erase(queue_.begin() + (writing_ ? 1 : 0));
  // A write under way reaches this message from its own handler; two must not overlap.
  if (!writing_) write();
}

void KaArmViewSocketSession::write() {
  writing_ = true;
  writeSinceMs_ = KaArmViewServer::nowMs();
  ws_.text(true);
  auto self = shared_from_this();
  // The buffer only points at the string, so the front entry stays queued until the handler pops
  // it.
  ws_.async_write(boost::asio::buffer(*queue_.front()), [self](beast::error_code ec, std::size_t) {
    self->queue_.pop_front();
    self->writing_ = false;
    if (ec) {
      self->open_ = false;
      self->queue_.clear();
      return;
    }
    if (!self->queue_.empty()) self->write();
  });
}
