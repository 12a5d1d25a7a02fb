#include "KaArmViewServer.h"

#include <stdio.h>

#include <boost/asio/ip/address_v4.hpp>

#include "KaArmViewHttpSession.h"
#include "KaArmViewSocketSession.h"

namespace {
const int kMaxSessions = 64;
}

KaArmViewServer::KaArmViewServer(boost::asio::io_context& io, std::map<std::string, std::string> files)
    : acceptor_(io), files_(std::move(files)), port_(0), sessions_(0) {}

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
    if (!ec) {
      if (admit()) std::make_shared<KaArmViewHttpSession>(std::move(socket), *this)->run();
      // else: the socket closes as it goes out of scope
    }
    accept();
  });
}

int KaArmViewServer::admit() {
  if (sessions_ >= kMaxSessions) return 0;
  sessions_++;
  return 1;
}

void KaArmViewServer::leave() {
  if (sessions_ > 0) sessions_--;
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

std::shared_ptr<const std::string> KaArmViewServer::greeting() const {
  if (!greeting_) return nullptr;
  return std::make_shared<const std::string>(greeting_());
}

void KaArmViewServer::addPage(const std::shared_ptr<KaArmViewSocketSession>& page) {
  for (auto it = pages_.begin(); it != pages_.end();) it = it->expired() ? pages_.erase(it) : it + 1;
  pages_.push_back(page);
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
