// Cost of one gather sample (13 floats) through the message layer, from pack
// to unpack over a loopback connection, beside the same 56 bytes moved with
// plain send and recv as the reference.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaServerSocket.h"
#include "network/KaSocket.h"

namespace {

struct Link {
  KaServerSocket server{0};
  KaSocket* client = nullptr;
  KaSocket* served = nullptr;
  Link() {
    struct sockaddr_in a;
    socklen_t length = sizeof(a);
    getsockname(server.socketFD(), reinterpret_cast<struct sockaddr*>(&a), &length);
    client = new KaSocket("localhost", ntohs(a.sin_port));
    served = server.accept();
  }
  ~Link() { delete client; }
};

void SampleThroughMessageLayer(benchmark::State& state) {
  Link link;
  KaDataOutput out(link.client, 1020);
  KaDataInput in(link.served, 1020);
  float sample[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  float got[13];
  for (auto _ : state) {
    out.writeFloat(sample, 13);
    out.flush(3);
    while (in.ready() < 0) {
    }
    in.readFloat(got, 13);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(SampleThroughMessageLayer);

void SameBytesWithPlainSendRecv(benchmark::State& state) {
  Link link;
  unsigned char message[56] = {0, 56, 0, 3};
  unsigned char got[56];
  for (auto _ : state) {
    send(link.client->socketFD(), message, sizeof(message), MSG_NOSIGNAL);
    size_t have = 0;
    while (have < sizeof(got)) {
      ssize_t n = recv(link.served->socketFD(), got + have, sizeof(got) - have, 0);
      if (n > 0) have += n;
    }
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(SameBytesWithPlainSendRecv);

}  // namespace

BENCHMARK_MAIN();
