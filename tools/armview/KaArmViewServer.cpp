#include "KaArmViewServer.h"

#include <stdio.h>

#include <chrono>

#include <boost/asio/ip/address_v4.hpp>

#include "KaArmViewHttpSession.h"
#include "KaArmViewSession.h"
#include "KaArmViewSocketSession.h"

namespace {
// Sessions let in above the limit while the ones evicted for them close.
const int kSlack = 16;
// Kernel buffering for each connection's data on its way out: a peer that
// does not read is found out after this much, not after megabytes.
const int kSendBuffer = 64 * 1024;
}  // namespace

const int KaArmViewServer::kMaxSessions;
const int64_t KaArmViewServer::kSendTimeoutMs;
const int64_t KaArmViewServer::kStalledMs;

KaArmViewServer::KaArmViewServer(boost::asio::io_context& io, std::map<std::string, std::string> files)
    : acceptor_(io), files_(std::move(files)), port_(0), live_(0) {}

int KaArmViewServer::listen(unsigned short port) {
  namespace ip = boost::asio::ip;
  boost::system::error_code ec;
  const ip::tcp::endpoint at(ip::address_v4::loopback(), port);
  acceptor_.open(at.protocol(), ec);
  if (!ec) acceptor_.set_option(boost::asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) {
    fprintf(stderr, "armview: cannot listen on 127.0.0.1:%u: %s\n", port, ec.message().c_str());
    return 0;
  }
  port_ = acceptor_.local_endpoint().port();
  accept();
  return 1;
}

void KaArmViewServer::accept() {
  acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
    if (ec == boost::asio::error::operation_aborted) return;
    if (!ec && admit()) {
      boost::system::error_code ignored;
      socket.set_option(boost::asio::socket_base::send_buffer_size(kSendBuffer), ignored);
      auto session = std::make_shared<KaArmViewHttpSession>(std::move(socket), *this);
      enroll(session);
      session->run();
    }
    // else: the socket closes as it goes out of scope
    accept();
  });
}

int64_t KaArmViewServer::nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int KaArmViewServer::admit() {
  for (auto it = sessions_.begin(); it != sessions_.end();) it = it->expired() ? sessions_.erase(it) : it + 1;
  int closing = 0;
  for (const auto& w : sessions_)
    if (auto s = w.lock()) closing += s->evicted();
  if (live_ - closing >= kMaxSessions) {
    // Room for the newcomer: the session that has kept the server waiting
    // longest (a page that leaves its data unread, a connection that asks
    // nothing) once it has for kStalledMs, else the oldest page (it will
    // connect again), else the oldest HTTP connection. A connection that
    // has just come (a page loading its files) is not taken for one that
    // asks nothing.
    const int64_t now = nowMs();
    std::shared_ptr<KaArmViewSession> victim, oldestHttp, oldestPage;
    int64_t worst = kStalledMs;
    for (const auto& w : sessions_) {
      auto s = w.lock();
      if (!s || s->evicted()) continue;
      const int64_t stalled = s->stalledMs(now);
      if (stalled > worst) worst = stalled, victim = s;
      if (s->isPage() && !oldestPage) oldestPage = s;
      if (!s->isPage() && !oldestHttp) oldestHttp = s;
    }
    if (!victim) victim = oldestPage ? oldestPage : oldestHttp;
    if (victim) victim->evict();
  }
  if (live_ >= kMaxSessions + kSlack) return 0;
  live_++;
  return 1;
}

void KaArmViewServer::enroll(const std::shared_ptr<KaArmViewSession>& session) {
  sessions_.push_back(session);
}

void KaArmViewServer::leave() {
  if (live_ > 0) live_--;
}

const std::string* KaArmViewServer::fileFor(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

int KaArmViewServer::hostAllowed(const std::string& host) const {
  const std::string p = ":" + std::to_string(port_);
  return host == "127.0.0.1" + p || host == "localhost" + p || host == "[::1]" + p;
}

int KaArmViewServer::originAllowed(const std::string& origin) const {
  if (origin.empty()) return 1;  // not a browser: it could connect with any origin anyway
  const std::string p = ":" + std::to_string(port_);
  return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p || origin == "http://[::1]" + p;
}

KaArmViewServer::Greeting KaArmViewServer::greeting() const {
  if (!greeting_) return {};
  return greeting_();
}

void KaArmViewServer::addPage(const std::shared_ptr<KaArmViewSocketSession>& page) {
  for (auto it = pages_.begin(); it != pages_.end();) it = it->expired() ? pages_.erase(it) : it + 1;
  pages_.push_back(page);
  enroll(page);
}

void KaArmViewServer::broadcast(const std::shared_ptr<const std::string>& message) {
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (auto page = it->lock()) {
      page->send(message);
      ++it;
    } else {
      it = pages_.erase(it);
    }
  }
}
