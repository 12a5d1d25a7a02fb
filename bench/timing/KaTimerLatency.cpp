// Wake-up latency of KaTimer at 1 kHz: how late after each tick's deadline
// the owner of the timer runs again.
//
//   timing_latency_bench SECONDS [PRIORITY]
//
// Takes the real-time set-up (locked memory, FIFO PRIORITY, default 80, zero
// latency request), runs a 1 kHz timer for SECONDS and prints the lateness
// of every wake-up on the monotonic clock in microseconds, in a fixed
// layout, beside the ticks missed: one figure per wait, measured from the
// deadline of the tick it waited for. Deadlines are counted from the instant
// just before start(), so a figure is never smaller than the true lateness.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "platform/KaRealtime.h"
#include "utility/KaTimer.h"

namespace {

long long monotonicNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

double percentile(const std::vector<double>& sorted, double q) {
  size_t rank = (size_t)(q * sorted.size() + 0.999999);
  if (rank < 1) rank = 1;
  if (rank > sorted.size()) rank = sorted.size();
  return sorted[rank - 1];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s SECONDS [PRIORITY]\n", argv[0]);
    return 2;
  }
  int seconds = atoi(argv[1]);
  int priority = argc > 2 ? atoi(argv[2]) : KA_REALTIME_PRIORITY;
  if (seconds < 1 || priority < 1 || priority > 99) {
    fprintf(stderr, "%s: SECONDS must be at least 1, PRIORITY 1..99\n", argv[0]);
    return 2;
  }

  kaRealtimeSetup(priority);
  KaTimer timer(1000.0);
  if (!timer.flag()) return 1;
  const long long period = (long long)(timer.period() * 1e9 + 0.5);
  const long ticks = seconds * 1000L;
  std::vector<double> lateness;
  lateness.reserve(ticks);

  long long anchor = monotonicNs();
  if (!timer.start()) return 1;
  long long tick = 0;
  long missed = 0;
  while (tick < ticks) {
    int m = timer.wait();
    long long now = monotonicNs();
    // Late by more than a period, the wake-up still counts from the deadline
    // of the tick it was waiting for, not from the last one that expired.
    lateness.push_back((now - (anchor + (tick + 1) * period)) / 1000.0);
    tick += 1 + m;
    missed += m;
  }
  kaRealtimeRelease();

  std::sort(lateness.begin(), lateness.end());
  printf("KaTimer wake-up latency: 1000 Hz, %d s, FIFO priority %d\n", seconds, priority);
  printf("%8s %8s %9s %8s %9s %8s %7s\n", "samples", "min_us", "median_us", "p99_us", "p99.9_us", "max_us",
         "missed");
  printf("%8zu %8.1f %9.1f %8.1f %9.1f %8.1f %7ld\n", lateness.size(), lateness.front(),
         percentile(lateness, 0.5), percentile(lateness, 0.99), percentile(lateness, 0.999), lateness.back(),
         missed);
  return 0;
}
