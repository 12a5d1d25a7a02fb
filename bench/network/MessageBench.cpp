// Cost of one gather sample (13 floats) through the message layer, from pack
// to unpack over a loopback connection, beside the same 56 bytes moved with
// plain send and recv as the reference measured in the same run. The program
// ends with the ratio of the two (the message layer is meant to stay within
// 1.2 times the plain calls).

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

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
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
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

// Keeps each benchmark's time per iteration beside the usual console table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        seconds_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  // The median time of the runs of a benchmark, or 0.
  double median(const std::string& name) {
    std::vector<double> v = seconds_[name];
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

private:
  std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double layer = reporter.median("SampleThroughMessageLayer");
  double plain = reporter.median("SameBytesWithPlainSendRecv");
  if (layer > 0.0 && plain > 0.0)
    printf("\nsample through the message layer / same bytes by plain send and recv: %.3f\n", layer / plain);
  benchmark::Shutdown();
  return 0;
}
