// Compiled into a program linked against the simulated-bench backend
// (ka_backend_simbench): the whole bench is built before main() runs and its
// bus, JR3 PCI card and clock are the ones in use, so the diagnostics program
// finds every device at its default address.
//
// The bench is set up when the program starts, from its environment. The
// rig's own settings are those of every simulated program (KaSimSetup:
// KA_SIM_POSE, KA_SIM_UNPACED, KA_SIM_ARM, KA_SIM_FAULTS, KA_SIM_CONFIG, ...;
// the wiring is the TRC card's, and the arm starts upright unless KA_SIM_POSE
// says otherwise). The bench's own:
//   KA_BENCH_ABSENT=name,...            devices left off: ati, zebra, jr3pci,
//                                       accel, pc7166
//   KA_BENCH_WRENCH=t,fx,fy,fz,mx,my,mz a wrench on the wrist sensor from
//                                       simulated second t on (N, N*m)
//   KA_BENCH_ANALOG=v0,...,v7 | stuck   the TRC card's eight analog inputs
//                                       (V), or a converter that never ends
//                                       a conversion
//   KA_BENCH_REPORT=file                at exit, the bench's final state is
//                                       written to the file; also when the
//                                       program dies of a fault or an abort
// and the program's first argument: for `jr3isa` the JR3 ISA receiver is
// fitted at 0x200 in place of the TRC card (the two decode the same ports).
// A malformed setting ends the program with a message before main().
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/KaPortBus.h"
#include "platform/KaArmInterfaceCheck.h"
#include "platform/KaStallClock.h"
#include "platform/KaStallLimit.h"
#include "sim/KaSimBench.h"
#include "sim/KaSimSetup.h"

extern char** environ;

namespace {

KaSimBench* bench_G = nullptr;

[[noreturn]] void badSetting(const char* name, const char* value, const char* expected) {
  fprintf(stderr, "simulated bench: %s=\"%s\": %s\n", name, value, expected);
  exit(2);
}

// Exactly n comma-separated finite numbers.
void parseNumbers(const char* name, const char* text, double* out, int n) {
  const char* p = text;
  for (int i = 0; i < n; i++) {
    char* end = nullptr;
    errno = 0;
    const double v = strtod(p, &end);
    if (end == p || errno != 0 || !(v == v) || v > 1e9 || v < -1e9)
      badSetting(name, text, "expected comma-separated finite numbers");
    out[i] = v;
    p = end;
    if (i < n - 1) {
      if (*p != ',') badSetting(name, text, "too few numbers");
      p++;
    }
  }
  if (*p != '\0') badSetting(name, text, "too many numbers or trailing text");
}

void parseAbsent(const char* text, KaSimBenchConfig& c) {
  char buffer[256];
  if (strlen(text) >= sizeof(buffer)) badSetting("KA_BENCH_ABSENT", text, "too long");
  strcpy(buffer, text);
  char* save = nullptr;
  for (char* name = strtok_r(buffer, ",", &save); name; name = strtok_r(nullptr, ",", &save)) {
    if (strcmp(name, "ati") == 0)
      c.noAti = 1;
    else if (strcmp(name, "zebra") == 0)
      c.noZebra = 1;
    else if (strcmp(name, "jr3pci") == 0)
      c.noJr3Pci = 1;
    else if (strcmp(name, "accel") == 0)
      c.noAccel = 1;
    else if (strcmp(name, "pc7166") == 0)
      c.noPc7166 = 1;
    else
      badSetting("KA_BENCH_ABSENT", text, "names are ati, zebra, jr3pci, accel, pc7166");
  }
}

// The program's first argument, from the kernel's copy of the command line.
int startedFor(const char* subcommand) {
  FILE* f = fopen("/proc/self/cmdline", "rb");
  if (!f) return 0;
  char line[512];
  const size_t n = fread(line, 1, sizeof(line) - 1, f);
  fclose(f);
  line[n] = '\0';
  const size_t first = strlen(line) + 1;  // past the program's name
  return first < n && strcmp(line + first, subcommand) == 0;
}

KaSimBenchConfig benchConfig() {
  KaSimBenchConfig c;
  static KaSimSetup setup;          // keeps the texts the configuration points to
  c.rig.arm = KA_SIM_ARM_MEASURED;  // as every simulated program's arm
  if (!setup.read(c.rig, environ)) {
    fprintf(stderr, "simulated bench: %s\n", setup.error().c_str());
    exit(2);
  }
  if (c.rig.wiring != KA_SIM_RIG_TRC)
    badSetting("KA_SIM_WIRING", "stg", "the bench's arm is wired to the TRC card");
  if (const char* v = getenv("KA_BENCH_ABSENT")) parseAbsent(v, c);
  if (const char* v = getenv("KA_BENCH_WRENCH")) {
    double w[7];
    parseNumbers("KA_BENCH_WRENCH", v, w, 7);
    if (w[0] < 0) badSetting("KA_BENCH_WRENCH", v, "the start time must not be negative");
    c.wrenchFrom = w[0];
    for (int i = 0; i < 6; i++) c.wrench[i] = (float)w[i + 1];
  }
  c.jr3IsaAt0x200 = startedFor("jr3isa");
  return c;
}

void writeReport() {
  const char* path = getenv("KA_BENCH_REPORT");
  if (!path || !bench_G) return;
  FILE* f = fopen(path, "w");
  if (!f) {
    perror("simulated bench: can't write the report");
    return;
  }
  const KaSimBenchState s = bench_G->state();
  fprintf(f, "dac_volts");
  for (int c = 0; c < 8; c++) fprintf(f, " %.6f", s.dacVolts[c]);
  fprintf(f, "\ndiscrete_out %d\narm_power %d\npower_was_on %d\nstart_pose", s.discreteOut, s.armPower,
          s.powerWasOn);
  for (int i = 0; i < 6; i++) fprintf(f, " %.6f", s.startPose[i]);
  fprintf(f, "\npose");
  for (int i = 0; i < 6; i++) fprintf(f, " %.6f", s.pose[i]);
  fprintf(f, "\nmax_deviation %.6f\ntime %.6f\n", s.maxDeviation, s.time);
  if (fclose(f) != 0) perror("simulated bench: can't write the report");
}

// The report of a program that dies of a signal, written from the handler:
// only async-signal-safe calls, numbers formatted by hand into a static
// buffer. The path is taken at start-up.
char deathReportPath_G[512];
char deathReport_G[1024];

void put(char*& p, const char* text) {
  while (*text && p < deathReport_G + sizeof(deathReport_G) - 1) *p++ = *text++;
}

void putNumber(char*& p, double v) {
  char digits[40];
  char* d = digits;
  if (!(v == v)) {
    put(p, " nan");
    return;
  }
  put(p, v < 0 ? " -" : " ");
  if (v < 0) v = -v;
  if (v > 1e12) v = 1e12;
  long long scaled = (long long)(v * 1e6 + 0.5);
  long long whole = scaled / 1000000;
  long long part = scaled % 1000000;
  for (int i = 0; i < 6; i++, part /= 10) *d++ = (char)('0' + part % 10);
  *d++ = '.';
  do {
    *d++ = (char)('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  char out[40];
  int n = 0;
  while (d > digits) out[n++] = *--d;
  out[n] = '\0';
  put(p, out);
}

void writeDeathReport() {
  if (!deathReportPath_G[0] || !bench_G) return;
  const KaSimBenchState s = bench_G->state();
  char* p = deathReport_G;
  put(p, "dac_volts");
  for (int c = 0; c < 8; c++) putNumber(p, s.dacVolts[c]);
  put(p, "\ndiscrete_out");
  putNumber(p, s.discreteOut);
  put(p, "\narm_power");
  putNumber(p, s.armPower);
  put(p, "\npower_was_on");
  putNumber(p, s.powerWasOn);
  put(p, "\nstart_pose");
  for (int i = 0; i < 6; i++) putNumber(p, s.startPose[i]);
  put(p, "\npose");
  for (int i = 0; i < 6; i++) putNumber(p, s.pose[i]);
  put(p, "\nmax_deviation");
  putNumber(p, s.maxDeviation);
  put(p, "\ntime");
  putNumber(p, s.time);
  put(p, "\n");
  int fd = open(deathReportPath_G, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const char* q = deathReport_G;
  while (q < p) {
    ssize_t n = write(fd, q, (size_t)(p - q));
    if (n <= 0) break;
    q += n;
  }
  close(fd);
}

// Left in place while the program runs: a program that installs handlers of
// its own (the servo hold's stop) puts this one back before its signal takes
// its course, so the report shows what the program's own handler left.
void onDeath(int signo) {
  writeDeathReport();
  signal(signo, SIG_DFL);
  raise(signo);
}

void reportDeaths() {
  const char* path = getenv("KA_BENCH_REPORT");
  if (!path || strlen(path) >= sizeof(deathReportPath_G)) return;
  strcpy(deathReportPath_G, path);
  const int fatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
  for (int signo : fatal) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onDeath;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    sigaction(signo, &sa, nullptr);
  }
}

KaSimBench& bench() {
  if (bench_G == nullptr) {
    bench_G = new KaSimBench(benchConfig(), 0);  // lives as long as the program
    if (bench_G->flag() != 1) {
      fprintf(stderr, "simulated bench: a device could not be fitted\n");
      exit(2);
    }
    kaSetJr3PciCard(&bench_G->jr3Pci());
    if (const char* v = getenv("KA_BENCH_ANALOG")) {
      if (strcmp(v, "stuck") == 0) {
        bench_G->rig().trc().setConverterStuck(true);
      } else {
        double volts[8];
        parseNumbers("KA_BENCH_ANALOG", v, volts, 8);
        for (int i = 0; i < 8; i++) bench_G->rig().trc().setAnalogInput(i, (float)volts[i]);
      }
    }
    // The interrupt timer counts the host clock's interrupts: for `itimer`
    // the bench keeps the host's clock, so the times it prints are real.
    if (!startedFor("itimer")) bench_G->time().install();
    atexit(writeReport);
    reportDeaths();
  }
  return *bench_G;
}

struct KaSimBenchStart {
  KaSimBenchStart() { bench(); }
} start_G;

}  // namespace

KaPortBus* kaDefaultPortBus() { return &bench().bus(); }

// The bench's arm does not move while a busy host holds the program up.
long long kaDefaultStallLimitNs() { return KA_SIMULATED_STALL_LIMIT_NS; }
int kaPlantWaitsForProgram() { return 1; }

// The bench carries its boards: any arm interface finds its own.
int kaBackendTakesArmInterface(KaIPBoardIntf*) { return 1; }
