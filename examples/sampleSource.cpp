// sampleSource: a small control program for trying the logger and the
// console before a robot is at hand. It takes the control program's side of
// the command channel (port 5100) and the gather channel (port 5300): it
// runs a 100 Hz loop that makes one sample of thirteen test signals per tick
// (the time in seconds since start, then sine waves of 0.5, 1.0, ... 6.0 Hz)
// and sends the sample of the current tick whenever the logger asks for one.
//
// Start it before gather, then start user and type:
//   record N FILE   record N samples into the MAT-file FILE (as gather sees it)
//   exit            end (user also tells gather to finish)

#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaPortPlan.h"
#include "network/KaProtocol.h"
#include "network/KaServerSocket.h"
#include "network/KaSocket.h"
#include "utility/KaUtility.h"

namespace {

const int kRate = 100;  // ticks per second

// 1 once the peer of the socket has gone and nothing is left to read.
int hungUp(KaSocket* socket) {
  struct pollfd p = {socket->socketFD(), POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  KaUtility util;

  // Both listeners exist before anyone connects, so the logger finds port
  // 5300 open however soon after the console it comes.
  // (KA_PORT_BASE moves them, as it does the runtime's.)
  KaPortPlan ports;
  char why[200];
  if (!KaPortPlan::fromEnvironment(&ports, why, sizeof(why))) {
    printf("sampleSource: %s\n", why);
    return 2;
  }
  KaServerSocket serverUser(ports.command());
  KaServerSocket serverGather(ports.gather());
  if (serverUser.flag() != 1 || serverGather.flag() != 1) {
    printf("sampleSource: ports %d and %d must be free\n", ports.command(), ports.gather());
    return 1;
  }
  printf("sampleSource: waiting for user on port %d\n", ports.command());
  KaSocket* clientUser = serverUser.accept();
  printf("sampleSource: waiting for gather on port %d\n", ports.gather());
  KaSocket* clientGather = serverGather.accept();
  if (!clientUser || !clientGather) return 1;
  KaDataInput inUser(clientUser, KA_MSG_CAPACITY);
  KaDataInput inGather(clientGather, KA_MSG_CAPACITY);
  KaDataOutput outGather(clientGather, KA_MSG_CAPACITY);
  printf("sampleSource: running at %d Hz\n", kRate);

  const double start = util.time();
  int left = 0;       // samples of the current recording not yet sent
  int requested = 0;  // samples the logger has asked for and not yet had
  int done = 0;
  char line[KA_COMMAND_LINE_MAX + 1];
  while (!done) {
    int n;
    while ((n = inGather.ready()) >= 0) {
      int action = 0;
      if (inGather.type() == KA_MSG_GATHER_SAMPLE) {
        requested++;
      } else if (inGather.type() == KA_MSG_GATHER_ACTION && inGather.readInt(&action, 1) == 4 &&
                 action == KA_ACTION_GATHER_SAVED) {
        printf("sampleSource: gather done!\n");
        left = 0;
        requested = 0;
      } else {
        printf("sampleSource: unknown message from gather\n");
      }
    }

    while (!done && (n = inUser.ready()) >= 0) {
      if (inUser.type() != KA_MSG_COMMAND_LINE) {
        printf("sampleSource: unknown type %d\n", inUser.type());
        continue;
      }
      if (n > KA_COMMAND_LINE_MAX) n = KA_COMMAND_LINE_MAX;
      inUser.readChar(line, n);
      line[n] = 0;
      printf("sampleSource: <%s>\n", line);
      int count = 0;
      char file[KA_GATHER_FILENAME_MAX];
      if (strncmp(line, "exit", 4) == 0) {
        done = 1;
      } else if (sscanf(line, "record %d %255s", &count, file) == 2) {
        int action = KA_ACTION_GATHER_START;
        int packed = outGather.writeInt(&action, 1);
        packed += outGather.writeInt(&count, 1);
        packed += outGather.writeChar(file, static_cast<int>(strlen(file)) + 1);
        if (outGather.flush(KA_MSG_GATHER_ACTION) != packed) printf("sampleSource: write error\n");
        left = count;
        requested = 0;
      } else {
        printf("sampleSource: commands are \"record N FILE\" and \"exit\"\n");
      }
    }
    if (done) break;
    if (hungUp(clientUser)) {
      printf("sampleSource: the console has gone\n");
      break;
    }

    float sample[KA_GATHER_SAMPLE_FLOATS];
    const double t = util.time() - start;
    sample[0] = static_cast<float>(t);
    for (int k = 1; k < KA_GATHER_SAMPLE_FLOATS; k++)
      sample[k] = static_cast<float>(sin(2.0 * M_PI * 0.5 * k * t));
    if (requested && left > 0) {
      int packed = outGather.writeFloat(sample, KA_GATHER_SAMPLE_FLOATS);
      if (outGather.flush(KA_MSG_GATHER_SAMPLE) != packed) printf("sampleSource: write error\n");
      requested--;
      left--;
    }

    const double next = start + (floor(t * kRate) + 1.0) / kRate;
    util.microBlock(static_cast<long>((next - util.time()) * 1e6));
  }
  printf("sampleSource: end\n");
  return 0;
}
