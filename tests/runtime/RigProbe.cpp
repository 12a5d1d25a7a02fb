// A control program on the simulated rig (ServoToGo wiring, paced time) for
// the process-level tests of the runtime's safety paths. It holds a torque
// of 20, -15, 3 N*m on joints 2, 3, 5, and after 50 ticks does what
// KA_PROBE_MODE says:
//   serve    go on servoing (signals and standard output are the test's)
//   segv     write through a null pointer
//   stack    overflow its stack
//   abort    abort()
//   spin     spin for 500 ms (KA_PROBE_SPIN_MS) without a tick, then try a
//            torque and a tick, and end with status 5 if the run went on
//   nan      command a torque that is not a number, then go on
//   chatty   go on servoing, giving the runtime two texts to print per tick
// Every port write reaches the board through a bus that copies the board's
// DAC outputs into the file KA_PROBE_STATE (RigProbeState), so the test sees
// them after the process has died. KA_PROBE_IGNORE_INT=1 starts it with
// SIGINT ignored; KA_PROBE_OWN_TERM=1 with a SIGTERM handler that returns.

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <limits>

#include "RigProbe.h"
#include "platform/KaPortBus.h"
#include "runtime/arm3.h"
#include "sim/KaSimRig.h"

namespace {

RigProbeState* state = nullptr;

long long monotonicNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Passes every access to the rig's bus and shows the DACs after each write.
// Called from signal handlers too: only plain stores.
class MirrorBus : public KaPortBus {
public:
  explicit MirrorBus(KaPortBus* rig) : rig_(rig) {}
  unsigned char in8(unsigned short port) override { return rig_->in8(port); }
  unsigned short in16(unsigned short port) override { return rig_->in16(port); }
  void out8(unsigned short port, unsigned char value) override {
    rig_->out8(port, value);
    show();
  }
  void out16(unsigned short port, unsigned short value) override {
    rig_->out16(port, value);
    show();
  }

private:
  void show() {
    int zero = 1;
    for (int i = 0; i < 6; i++) {
      float v = kaSimRig().stg().dacVolts(i);
      state->dac[i] = v;
      if (v != 0.0f) zero = 0;
    }
    state->dacWrites = state->dacWrites + 1;
    if (!zero) state->torqueSeen = 1;
    if (zero && state->torqueSeen && state->firstZeroNs == 0) state->firstZeroNs = monotonicNs();
  }
  KaPortBus* rig_;
};

void onOwnTerm(int) {}

// A real bad access, also in a sanitizer build (whose check for a null
// store would end the program itself, without a signal).
volatile uintptr_t nullAddress = 0;
__attribute__((no_sanitize("undefined"))) void storeThroughNull() {
  volatile int* nowhere = reinterpret_cast<volatile int*>(nullAddress);
  *nowhere = 1;
}

volatile int depth = 0;
int overflow(int n) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(n);
  depth = depth + 1;
  return n < 0x7fffffff ? overflow(n + 1) + pad[0] : 0;
}

void tick(const float t[3]) {
  float q[3], dq[3];
  GetPos(q);
  GetVel(dq);
  SetTorque(t);
  WaitNextTick();
  state->ticks = state->ticks + 1;
  state->lastTickNs = monotonicNs();
}

}  // namespace

int main() {
  const char* mode = getenv("KA_PROBE_MODE");
  const char* path = getenv("KA_PROBE_STATE");
  if (!mode || !path) return 2;
  int fd = open(path, O_RDWR);
  if (fd < 0) return 2;
  state = static_cast<RigProbeState*>(
      mmap(nullptr, sizeof(RigProbeState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  close(fd);  // the mapping stays
  if (state == MAP_FAILED) return 2;
  // The faults it is made to die of need no core files.
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (getenv("KA_PROBE_IGNORE_INT")) signal(SIGINT, SIG_IGN);
  if (getenv("KA_PROBE_OWN_TERM")) signal(SIGTERM, onOwnTerm);

  static MirrorBus mirror(kaPortBus());
  kaSetPortBus(&mirror);
  InitManipulator(1000);
  state->started = 1;
  const float t[3] = {20, -15, 3};
  for (int i = 0; i < 50; i++) tick(t);

  if (strcmp(mode, "segv") == 0) {
    storeThroughNull();
  } else if (strcmp(mode, "stack") == 0) {
    printf("%d\n", overflow(0));
  } else if (strcmp(mode, "abort") == 0) {
    abort();
  } else if (strcmp(mode, "spin") == 0) {
    const char* spinMs = getenv("KA_PROBE_SPIN_MS");
    long long until = monotonicNs() + (spinMs ? atoll(spinMs) : 500) * 1000000LL;
    while (monotonicNs() < until) {
    }
    SetTorque(t);
    WaitNextTick();
    return 5;  // the run did not stop
  } else if (strcmp(mode, "nan") == 0) {
    const float bad[3] = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
    SetTorque(bad);
    WaitNextTick();
    return 5;
  }
  for (;;) {
    if (strcmp(mode, "chatty") == 0) GatherStart(0, "none.mat");  // two error lines
    tick(t);
  }
}
