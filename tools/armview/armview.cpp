// armview: watch the arm live in a web browser.
//
//   armview [--port N] [--ring NAME] [--web DIR] [--lib DIR]
//
// Reads the telemetry ring that a control program's servo runtime publishes
// (NAME, default /kapuma-telemetry, or KA_TELEMETRY_NAME when set, as the
// runtime does) and serves on http://127.0.0.1:N/ (default port 5400; 0
// lets the system choose; unless --port is given, the live view's port of
// the session that KA_PORT_BASE places, base + 300) a page with the PUMA 560 in 3D, scrolling plots of
// the joint angles and torques, and the arm's status. It may start before or
// after the control program and keeps running across control programs that
// end and start again. SIGINT or SIGTERM end it.
//
// DIR: the page's own files (web/) and the browser libraries
// (node_modules/, installed by scripts/setup-web.sh); both default to where
// the source tree keeps them.

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "KaArmViewFeed.h"
#include "KaArmViewServer.h"
#include "network/KaPortPlan.h"
#include "runtime/KaTelemetryLayout.h"

namespace {

const auto kPollEvery = std::chrono::milliseconds(10);  // pages hear of the arm 100 times a second

void usage() { fprintf(stderr, "usage: armview [--port N] [--ring NAME] [--web DIR] [--lib DIR]\n"); }

int parsePort(const char* text, unsigned short* port) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 65535) return 0;
  *port = static_cast<unsigned short>(v);
  return 1;
}

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct Poller {
  boost::asio::steady_timer timer;
  KaArmViewFeed& feed;
  KaArmViewServer& server;

  void arm() {
    timer.expires_after(kPollEvery);
    timer.async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;
      std::string message = feed.poll(nowMs());
      if (!message.empty()) server.broadcast(std::make_shared<const std::string>(std::move(message)));
      arm();
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  KaPortPlan ports;
  char why[200];
  const int portsUsable = KaPortPlan::fromEnvironment(&ports, why, sizeof(why));
  unsigned short port = (unsigned short)ports.view();
  int portGiven = 0;
  const char* env = getenv("KA_TELEMETRY_NAME");
  std::string ring = env && *env ? env : KA_TELEMETRY_DEFAULT_NAME;
  std::string web = KA_ARMVIEW_WEB_DIR;
  std::string lib = KA_ARMVIEW_LIB_DIR;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    }
    if (!value) {
      usage();
      return 2;
    }
    if (arg == "--port") {
      if (!parsePort(value, &port)) {
        fprintf(stderr, "armview: not a port: %s\n", value);
        return 2;
      }
      portGiven = 1;
    } else if (arg == "--ring") {
      ring = value;
      if (ring.size() < 2 || ring[0] != '/' || ring.find('/', 1) != std::string::npos || ring.size() > 200) {
        fprintf(stderr, "armview: not a shared-memory name (\"/name\"): %s\n", value);
        return 2;
      }
    } else if (arg == "--web") {
      web = value;
    } else if (arg == "--lib") {
      lib = value;
    } else {
      usage();
      return 2;
    }
    i++;
  }
  // The live view's own port wins; without it, a base it cannot use is
  // refused as every program of the session refuses it.
  if (!portGiven && !portsUsable) {
    fprintf(stderr, "armview: %s\n", why);
    return 2;
  }

  // Every file the server may send; nothing else on disk is reachable.
  std::map<std::string, std::string> files = {
      {"/", web + "/index.html"},
      {"/index.html", web + "/index.html"},
      {"/armview.js", web + "/armview.js"},
      {"/puma560.js", web + "/puma560.js"},
      {"/armview.css", web + "/armview.css"},
      {"/lib/three.module.js", lib + "/three/build/three.module.js"},
      {"/lib/three.core.js", lib + "/three/build/three.core.js"},
      {"/lib/OrbitControls.js", lib + "/three/examples/jsm/controls/OrbitControls.js"},
      {"/lib/uPlot.iife.min.js", lib + "/uplot/dist/uPlot.iife.min.js"},
      {"/lib/uPlot.min.css", lib + "/uplot/dist/uPlot.min.css"},
  };
  for (const auto& f : files)
    if (!exists(f.second))
      fprintf(stderr, "armview: missing %s (the browser libraries come with scripts/setup-web.sh)\n",
              f.second.c_str());

  boost::asio::io_context io;
  KaArmViewFeed feed(ring);
  KaArmViewServer server(io, files);
  if (!server.listen(port)) return 1;
  // The history is written out only for a page that connects, not after
  // every poll: it is the whole of the last seconds, and pages come seldom.
  server.setGreeting([&feed] { return feed.snapshot(); });
  printf("armview: http://127.0.0.1:%u/ (telemetry %s)\n", server.port(), ring.c_str());

  Poller poller{boost::asio::steady_timer(io), feed, server};
  poller.arm();
  boost::asio::signal_set stop(io, SIGINT, SIGTERM);
  stop.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
  io.run();
  printf("armview: end\n");
  return 0;
}
