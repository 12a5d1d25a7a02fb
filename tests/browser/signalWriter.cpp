// A control program's telemetry without an arm, for armview's browser
// tests: publishes a ring at 1000 ticks/s whose signals are known functions
// of servo time t (s), so that a test can check what the page shows and
// exports against them:
//
//   q1 = 0.01 t, q2 = sin(t), q3..q6 = 0.1 k cos(t) (k = 3..6)   (rad)
//   tau_k = k + 0.5 sin(t)                                        (N m)
//   the program's own signals, named by NAMES: s1 = t, s2 = -t, s3 = sin(t) ...
//
//   armview_signal_writer RING NAMES COUNT FAST_SECONDS
//
// COUNT signals are published (0..8) under NAMES (comma-separated, "-" for
// none). The first FAST_SECONDS of servo time go out ten times faster than
// real time (a long history at once); then one tick a millisecond until
// SIGTERM or SIGINT, when the ring is ended.

#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "runtime/KaTelemetryWriter.h"

namespace {

volatile sig_atomic_t stopping = 0;
void onSignal(int) { stopping = 1; }

void sleepNs(long ns) {
  struct timespec ts = {0, ns};
  nanosleep(&ts, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: armview_signal_writer RING NAMES COUNT FAST_SECONDS\n");
    return 2;
  }
  const int rate = 1000;
  const int count = atoi(argv[3]);
  const double fast = atof(argv[4]);
  signal(SIGTERM, onSignal);
  signal(SIGINT, onSignal);
  KaTelemetryWriter w;
  if (!w.open(argv[1], rate)) return 1;
  if (strcmp(argv[2], "-") != 0 && !w.nameUser(argv[2])) {
    fprintf(stderr, "armview_signal_writer: names refused: %s\n", argv[2]);
    return 1;
  }
  printf("publishing\n");
  fflush(stdout);
  const float dq[6] = {0, 0, 0, 0, 0, 0};
  for (long n = 0; !stopping; n++) {
    const double t = static_cast<double>(n) / rate;
    float q[6], tau[6], user[8];
    q[0] = static_cast<float>(0.01 * t);
    q[1] = static_cast<float>(sin(t));
    for (int k = 2; k < 6; k++) q[k] = static_cast<float>(0.1 * (k + 1) * cos(t));
    for (int k = 0; k < 6; k++) tau[k] = static_cast<float>(k + 1 + 0.5 * sin(t));
    user[0] = static_cast<float>(t);
    user[1] = static_cast<float>(-t);
    for (int k = 2; k < 8; k++) user[k] = static_cast<float>(sin(t + k));
    w.setTorque(tau);
    if (count > 0) w.setUser(user, count);
    w.publish(q, dq, KA_TELEMETRY_POWER);
    // Ten ticks every millisecond while fast, else one.
    if (t >= fast || n % 10 == 9) sleepNs(1000000);
  }
  w.setStopReason("stopped by a signal");
  w.close();
  return 0;
}
