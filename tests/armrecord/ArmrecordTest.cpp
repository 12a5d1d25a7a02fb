// armrecord as a process, reading a ring that the test publishes from a
// thread of its own at a real pace: the files it writes (read back with
// scipy, as a user would), what it does when the run ends, when it is
// interrupted, when it falls behind the ring, when its file cannot be
// written, and the command lines it refuses.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/KaTelemetryWriter.h"
#include "support/Processes.h"

namespace {

// A control program's ring, published at `rate` ticks a second from a
// thread: tick n carries q[i] = n + i / 10, dq[i] = -n, tau[i] = i, and the
// program signals qd2 = n / 2, qd3 = n / 3, qd5 = n / 5.
class Source {
public:
  explicit Source(int rate, uint32_t slots = 0, const std::string& ring = "")
      : name(ring.empty() ? freshName() : ring), rate_(rate), slots_(slots) {}
  static std::string freshName() {
    static int counter = 0;
    return "/ka-test-armrecord-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  // From these ticks on: the arm powered, a gather recording running, the
  // joints moving (before: none of it, dq 0).
  long powerFrom = 0, recordingFrom = 0, movingFrom = 0;
  long namedFrom = 0;  // the program names its signals before this tick
  ~Source() {
    stop();
    shm_unlink(name.c_str());
  }
  // Publishes ticks until `ticks` (0: until stop()), then ends the run.
  void start(long ticks = 0) {
    thread_ = std::thread([this, ticks] {
      KaTelemetryWriter w;
      if (!w.open(name.c_str(), rate_, slots_)) return;
      if (namedFrom == 0) w.nameUser("qd2,qd3,qd5");
      struct timespec next;
      clock_gettime(CLOCK_MONOTONIC, &next);
      const long period = 1000000000L / rate_;
      for (long n = 0; !stop_ && (ticks == 0 || n < ticks); n++) {
        float q[6], dq[6], tau[6];
        for (int i = 0; i < 6; i++) {
          q[i] = n + i / 10.0f;
          dq[i] = n >= movingFrom ? -static_cast<float>(n) : 0.0f;
          tau[i] = static_cast<float>(i);
        }
        if (namedFrom > 0 && n == namedFrom) w.nameUser("qd2,qd3,qd5");
        const float user[3] = {n / 2.0f, n / 3.0f, n / 5.0f};
        w.setUser(user, 3);
        w.setTorque(tau);
        w.publish(
            q, dq,
            (n >= powerFrom ? KA_TELEMETRY_POWER : 0u) | (n >= recordingFrom ? KA_TELEMETRY_RECORDING : 0u));
        published = n + 1;
        next.tv_nsec += period;
        if (next.tv_nsec >= 1000000000L) next.tv_sec++, next.tv_nsec -= 1000000000L;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      }
      w.setStopReason("the test's run is over");
    });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string name;
  std::atomic<long> published{0};

private:
  int rate_;
  uint32_t slots_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// armrecord with args, its output into outPath; killed if the test dies.
pid_t spawnRecorder(const std::vector<std::string>& args, const std::string& outPath, rlim_t fileLimit = 0) {
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    if (fileLimit) {
      struct rlimit limit = {fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ARMRECORD_PROGRAM));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ARMRECORD_PROGRAM, argv.data());
    _exit(127);
  }
  return pid;
}

// 1 once the recorder's output holds text (within 10 s): "waiting for a run
// on " before a run it is to record from the first tick, "recording " before
// it is stopped or interrupted; a busy host may start it late.
bool said(const std::string& outPath, const std::string& text) {
  return awaitText(outPath, "armrecord: " + text, 10000).find("armrecord: " + text) != std::string::npos;
}

// Exit status, 128 + signal, or -1 after ms.
int awaitExit(pid_t pid, int ms) {
  const long long until = monotonicMs() + ms;
  int status = 0;
  while (monotonicMs() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    sleepMs(10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

int run(const std::vector<std::string>& args, const std::string& out, int ms = 15000) {
  return awaitExit(spawnRecorder(args, out), ms);
}

// Runs a Python check on a file with scipy; its output ("" when all held).
std::string python(const std::string& script, const std::string& file) {
  std::string cmd = "/usr/bin/python3 - '" + file + "' 2>&1 <<'EOF'\n" + script + "\nEOF\n";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  while (fgets(buf, sizeof(buf), p)) out += buf;
  const int status = pclose(p);
  if (status != 0 && out.empty()) out = "python failed";
  return out;
}

// The MAT-file of a whole run checked the way a user would load it: every
// named variable, its shape and type, time exactly tick / rate, the values
// of each tick, the program's signals under their names.
const char* kCheckMat = R"(
import sys, numpy as np, scipy.io
m = scipy.io.loadmat(sys.argv[1])
want = int(sys.argv[2]) if len(sys.argv) > 2 else None
bad = []
def check(ok, what):
    if not ok: bad.append(what)
for v in ("tick", "time", "status", "q", "dq", "tau", "force", "accel", "qd2", "qd3", "qd5", "rate", "units", "notes"):
    check(v in m, "no variable " + v)
if not bad:
    tick = m["tick"][:, 0]; n = len(tick); rate = float(m["rate"][0, 0])
    check(m["tick"].shape == (n, 1) and m["tick"].dtype == np.float64, "tick not N x 1 double")
    check(m["time"].dtype == np.float64 and np.array_equal(m["time"][:, 0], tick / rate), "time is not tick / rate exactly")
    check(np.array_equal(np.diff(tick), np.ones(n - 1)), "ticks not consecutive")
    for v in ("q", "dq", "tau", "force", "accel"):
        check(m[v].shape == (n, 6) and m[v].dtype == np.float32, v + " not N x 6 single")
    check(np.array_equal(m["q"][:, 2], (tick + np.float32(0.2)).astype(np.float32)), "q of a tick is not its own")
    check(np.array_equal(m["dq"][:, 0], -tick.astype(np.float32)), "dq of a tick is not its own")
    for v, d in (("qd2", 2), ("qd3", 3), ("qd5", 5)):
        check(m[v].shape == (n, 1) and np.array_equal(m[v][:, 0], (tick / d).astype(np.float32)), v + " wrong")
    check(m["status"].shape == (n, 1) and (m["status"][:, 0] & 1).all(), "status wrong")
    check("joint 3" in "".join(m["units"]), "units do not give the joint convention")
    print("rows", n, "first", int(tick[0]))
print("\n".join(bad))
)";

struct Scratch : ScratchDir {
  std::string file(const std::string& name) const { return path + "/" + name; }
};

TEST(Armrecord, ARunRecordedFromItsFirstTickToItsEndLoadsWithNamedVariables) {
  Scratch dir;
  Source src(1000);
  const std::string mat = dir.file("run.mat");
  pid_t rec = spawnRecorder({"--ring", src.name, mat}, dir.file("out"));
  ASSERT_TRUE(said(dir.file("out"), "waiting for a run on ")) << readFile(dir.file("out"));
  src.start(1500);
  ASSERT_EQ(awaitExit(rec, 15000), 0) << readFile(dir.file("out"));
  const std::string out = readFile(dir.file("out"));
  EXPECT_NE(out.find("1500 ticks (1.500 s, ticks 0 .. 1499) saved in " + mat), std::string::npos) << out;
  EXPECT_EQ(python(kCheckMat, mat), "rows 1500 first 0\n\n");

  // The plot script draws it, and the same run as CSV.
  const std::string plot = "/usr/bin/python3 " KA_SOURCE_DIR "/scripts/plot_record.py ";
  EXPECT_EQ(system((plot + mat + " " + dir.file("mat.png") + " qd3").c_str()), 0);
  struct stat st;
  EXPECT_TRUE(stat(dir.file("mat.png").c_str(), &st) == 0 && st.st_size > 10000);
}

TEST(Armrecord, SecondsGiveExactlyThatManyConsecutiveTicks) {
  Scratch dir;
  Source src(2000);
  src.start();
  sleepMs(300);  // a run under way: recorded from now on
  const std::string mat = dir.file("part.mat");
  ASSERT_EQ(run({"--ring", src.name, "--seconds", "0.75", mat}, dir.file("out")), 0)
      << readFile(dir.file("out"));
  const std::string py = python(kCheckMat, mat);
  EXPECT_EQ(py.find("rows 1500 first "), 0u) << py;
  EXPECT_EQ(py.substr(py.find('\n')), "\n\n") << py;
  EXPECT_GT(std::stol(py.substr(py.find("first ") + 6)), 100) << "started from the run's first tick";
}

TEST(Armrecord, ACsvFileHasAHeaderRowAndTheSignalsAskedFor) {
  Scratch dir;
  Source src(1000);
  src.start();
  const std::string csv = dir.file("some.csv");
  ASSERT_EQ(
      run({"--ring", src.name, "--seconds", "0.2", "--signals", "tick,time,q,qd3", csv}, dir.file("out")), 0)
      << readFile(dir.file("out"));
  const std::string text = readFile(csv);
  ASSERT_EQ(text.substr(0, text.find('\n')), "tick,time,q1,q2,q3,q4,q5,q6,qd3");
  size_t lines = 0;
  unsigned long long tick = 0, prev = 0;
  double time = 0;
  float q[6], qd3;
  for (size_t at = text.find('\n') + 1; at < text.size(); at = text.find('\n', at) + 1) {
    ASSERT_EQ(sscanf(text.c_str() + at, "%llu,%lf,%f,%f,%f,%f,%f,%f,%f", &tick, &time, &q[0], &q[1], &q[2],
                     &q[3], &q[4], &q[5], &qd3),
              9);
    EXPECT_EQ(time, tick / 1000.0);
    EXPECT_EQ(q[5], tick + 0.5f);
    EXPECT_EQ(qd3, tick / 3.0f);
    if (lines) {
      EXPECT_EQ(tick, prev + 1);
    }
    prev = tick;
    lines++;
  }
  EXPECT_EQ(lines, 200u);
  const std::string plot = "/usr/bin/python3 " KA_SOURCE_DIR "/scripts/plot_record.py ";
  EXPECT_EQ(system((plot + csv + " " + dir.file("csv.png")).c_str()), 0);
  struct stat st;
  EXPECT_TRUE(stat(dir.file("csv.png").c_str(), &st) == 0 && st.st_size > 10000);
}

// Interrupted, or with the run over before the seconds asked for: what came
// is saved, and called partial.
TEST(Armrecord, APartialRecordingIsSavedAndSaysSo) {
  Scratch dir;
  {
    Source src(1000);
    src.start();
    const std::string mat = dir.file("int.mat");
    pid_t rec = spawnRecorder({"--ring", src.name, mat}, dir.file("out1"));
    ASSERT_TRUE(said(dir.file("out1"), "recording ")) << readFile(dir.file("out1"));
    sleepMs(500);
    kill(rec, SIGINT);
    EXPECT_EQ(awaitExit(rec, 10000), 0);
    const std::string out = readFile(dir.file("out1"));
    EXPECT_NE(out.find("partial recording: "), std::string::npos) << out;
    EXPECT_NE(out.find(" ticks saved in " + mat + " (interrupted by signal 2)"), std::string::npos) << out;
    const std::string py = python(kCheckMat, mat);
    EXPECT_EQ(py.substr(py.find('\n')), "\n\n") << py;
  }
  {
    Source src(1000);
    const std::string mat = dir.file("short.mat");
    pid_t rec = spawnRecorder({"--ring", src.name, "--seconds", "5", mat}, dir.file("out2"));
    ASSERT_TRUE(said(dir.file("out2"), "waiting for a run on ")) << readFile(dir.file("out2"));
    src.start(300);
    EXPECT_EQ(awaitExit(rec, 10000), 0);
    const std::string out = readFile(dir.file("out2"));
    EXPECT_NE(
        out.find("partial recording: 300 ticks saved in " + mat + " (the run ended: the test's run is over)"),
        std::string::npos)
        << out;
  }
}

// A sampler stopped for longer than the ring holds loses ticks: it says
// which, keeps them out of the file (no invented rows) and exits with 3.
TEST(Armrecord, TicksLostToTheRingAreRecordedAsAGap) {
  Scratch dir;
  Source src(1000, 64);  // the ring holds 64 ms
  const std::string mat = dir.file("gap.mat");
  pid_t rec = spawnRecorder({"--ring", src.name, "--seconds", "1.5", mat}, dir.file("out"));
  ASSERT_TRUE(said(dir.file("out"), "waiting for a run on ")) << readFile(dir.file("out"));
  src.start();
  // Stopped once it records, for six times what the ring holds.
  ASSERT_TRUE(said(dir.file("out"), "recording ")) << readFile(dir.file("out"));
  sleepMs(100);
  kill(rec, SIGSTOP);
  sleepMs(400);
  kill(rec, SIGCONT);
  ASSERT_EQ(awaitExit(rec, 10000), 3) << readFile(dir.file("out"));
  const std::string out = readFile(dir.file("out"));
  EXPECT_NE(out.find("armrecord: gap: ticks "), std::string::npos) << out;
  // A host that holds the recorder up again near the end loses the last
  // ticks too: a gap after the last row, which no jump of the ticks shows.
  const std::string py = python(R"(
import sys, numpy as np, scipy.io
m = scipy.io.loadmat(sys.argv[1])
t = m["tick"][:, 0]; g = m["gaps"]
d = np.diff(t)
end = max(int(t[-1]), int((g[:, 0] + g[:, 1] - 1).max()))
print(int(t[0]), end, len(t), int(g[:, 1].sum()), int((d > 1).sum()), len(g), int((g[:, 0] > t[-1]).sum()),
      int((d < 1).sum()))
)",
                                mat);
  long first, end, rows, missing, jumps, gaps, trailing, backwards;
  ASSERT_EQ(sscanf(py.c_str(), "%ld %ld %ld %ld %ld %ld %ld %ld", &first, &end, &rows, &missing, &jumps,
                   &gaps, &trailing, &backwards),
            8)
      << py;
  EXPECT_EQ(end, first + 1499);
  EXPECT_EQ(rows + missing, 1500);
  EXPECT_GT(missing, 200);
  EXPECT_LE(trailing, 1);
  EXPECT_EQ(jumps + trailing, gaps);
  EXPECT_EQ(backwards, 0);
}

// Signals named after the recording began have their variable all the same,
// NaN in the rows before their names came.
TEST(Armrecord, SignalsNamedLateAreNotANumberBeforeTheirNames) {
  Scratch dir;
  Source src(1000);
  src.namedFrom = 250;
  const std::string mat = dir.file("late.mat");
  pid_t rec = spawnRecorder({"--ring", src.name, "--seconds", "0.5", mat}, dir.file("out"));
  ASSERT_TRUE(said(dir.file("out"), "waiting for a run on ")) << readFile(dir.file("out"));
  src.start();
  ASSERT_EQ(awaitExit(rec, 10000), 0) << readFile(dir.file("out"));
  const std::string py = python(R"(
import sys, numpy as np, scipy.io
m = scipy.io.loadmat(sys.argv[1])
t = m["tick"][:, 0]; v = m["qd5"][:, 0]
print(len(t), int(t[0]), int(np.isnan(v[t < 250]).sum()), bool(np.array_equal(v[t >= 250], (t[t >= 250] / 5).astype(np.float32))))
)",
                                mat);
  EXPECT_EQ(py, "500 0 250 True\n");
}

// Each start condition: the first tick recorded is the first that meets it.
TEST(Armrecord, ARecordingStartsAtTheFirstTickThatMeetsItsCondition) {
  Scratch dir;
  const struct {
    const char* when;
    long first;
  } cases[] = {{"power", 300}, {"recording", 400}, {"moving", 500}};
  for (const auto& c : cases) {
    Source src(1000);
    src.powerFrom = 300;
    src.recordingFrom = 400;
    src.movingFrom = 500;
    const std::string csv = dir.file(std::string(c.when) + ".csv");
    pid_t rec = spawnRecorder(
        {"--ring", src.name, "--start-when", c.when, "--seconds", "0.1", "--signals", "tick", csv},
        dir.file("out"));
    ASSERT_TRUE(said(dir.file("out"), "waiting for a run on ")) << c.when << readFile(dir.file("out"));
    src.start();
    ASSERT_EQ(awaitExit(rec, 10000), 0) << c.when << readFile(dir.file("out"));
    const std::string text = readFile(csv);
    EXPECT_EQ(text.substr(0, 6 + std::to_string(c.first).size()), "tick\n" + std::to_string(c.first) + "\n")
        << c.when;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 101) << c.when;
  }
}

// --follow records one run after another, each into a file of its own.
TEST(Armrecord, FollowingRecordsEachRunIntoAFileOfItsOwn) {
  Scratch dir;
  const std::string ring = "/ka-test-armrecord-follow-" + std::to_string(getpid());
  const std::string csv = dir.file("runs.csv");
  pid_t rec = spawnRecorder({"--ring", ring, "--follow", "--signals", "tick", csv}, dir.file("out"));
  ASSERT_TRUE(said(dir.file("out"), "waiting for a run on ")) << readFile(dir.file("out"));
  for (long ticks : {200L, 300L}) {
    Source src(1000, 0, ring);
    src.start(ticks);
    while (src.published < ticks) sleepMs(10);
    src.stop();
    // Saved, it waits for the next run (the ended ring stands until the
    // source goes); a recorder the host holds up saves late.
    ASSERT_TRUE(said(dir.file("out"), std::to_string(ticks) + " ticks (")) << readFile(dir.file("out"));
  }
  kill(rec, SIGINT);
  EXPECT_EQ(awaitExit(rec, 10000), 0) << readFile(dir.file("out"));
  const std::string first = readFile(csv), second = readFile(dir.file("runs-2.csv"));
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 201) << readFile(dir.file("out"));
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 301) << readFile(dir.file("out"));
  EXPECT_EQ(second.substr(0, 7), "tick\n0\n");
}

// A recorder that finds the ring's object while its program still makes it
// (empty, then sized with its header zero, then a header not yet running)
// waits for it as for no ring, silently, and records the run that comes.
TEST(Armrecord, ARingStillBeingMadeIsWaitedForSilently) {
  Scratch dir;
  Source src(1000);
  const int fd = shm_open(src.name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  fchmod(fd, 0644);
  const std::string csv = dir.file("made.csv"), out = dir.file("out");
  pid_t rec = spawnRecorder({"--ring", src.name, "--seconds", "0.2", "--signals", "tick", csv}, out);
  awaitText(out, "armrecord: ", 10000);
  sleepMs(100);
  const size_t whole = sizeof(KaTelemetryHeader) + 16 * sizeof(KaTelemetrySample);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(whole)), 0);
  sleepMs(100);
  KaTelemetryHeader h;
  memset(&h, 0, sizeof(h));
  memcpy(h.magic, KA_TELEMETRY_MAGIC, sizeof(h.magic));
  h.version = KA_TELEMETRY_VERSION;
  EXPECT_EQ(pwrite(fd, &h, sizeof(h), 0), static_cast<ssize_t>(sizeof(h)));
  sleepMs(100);
  close(fd);
  src.start();
  ASSERT_EQ(awaitExit(rec, 15000), 0) << readFile(out);
  const std::string said = readFile(out);
  EXPECT_EQ(said.find("armrecord: waiting for a run on " + src.name + "\narmrecord: recording "), 0u) << said;
  EXPECT_NE(said.find("200 ticks"), std::string::npos) << said;
}

// A ring of a user this reader does not trust is not recorded; it is with
// --trust-uid.
TEST(Armrecord, ARingOfAnotherUserIsRecordedOnlyWhenTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a ring to another user";
  Scratch dir;
  Source src(1000);
  src.start();
  for (int waited = 0; src.published == 0 && waited < 10000; waited += 10) sleepMs(10);
  ASSERT_EQ(chown(("/dev/shm" + src.name).c_str(), 54321, 54321), 0);
  const std::string csv = dir.file("t.csv");
  pid_t rec = spawnRecorder({"--ring", src.name, "--seconds", "0.1", csv}, dir.file("out"));
  awaitText(dir.file("out"), "which is not trusted", 10000);
  kill(rec, SIGINT);
  EXPECT_EQ(awaitExit(rec, 5000), 1);
  EXPECT_NE(readFile(dir.file("out")).find("belongs to uid 54321, which is not trusted (--trust-uid 54321"),
            std::string::npos)
      << readFile(dir.file("out"));
  EXPECT_EQ(run({"--ring", src.name, "--trust-uid", "54321", "--seconds", "0.1", csv}, dir.file("out")), 0)
      << readFile(dir.file("out"));
}

// A file that cannot be written whole is never called saved, and an earlier
// file of the name stays as it was.
TEST(Armrecord, AFileThatCannotBeWrittenIsNotSavedAndTheOldOneStays) {
  Scratch dir;
  Source src(1000);
  src.start();
  const std::string mat = dir.file("big.mat");
  {
    FILE* f = fopen(mat.c_str(), "w");
    fputs("earlier", f);
    fclose(f);
  }
  // 64 KiB a file: each spooled column fits, the assembled file does not.
  pid_t rec = spawnRecorder({"--ring", src.name, "--seconds", "1", mat}, dir.file("out"), 64 * 1024);
  EXPECT_EQ(awaitExit(rec, 10000), 1);
  const std::string out = readFile(dir.file("out"));
  EXPECT_NE(out.find("recording not saved: "), std::string::npos) << out;
  EXPECT_EQ(out.find("saved in"), std::string::npos) << out;
  EXPECT_EQ(readFile(mat), "earlier");
  // A name that cannot be written is refused before anything is recorded.
  ASSERT_EQ(mkdir(dir.file("dir.mat").c_str(), 0755), 0);
  for (const std::string& bad :
       {dir.path + "/no-such-dir/x.csv", dir.path + "/no-such-dir/x.mat", dir.file("dir.mat")}) {
    const long long t0 = monotonicMs();
    EXPECT_EQ(run({"--ring", src.name, "--seconds", "5", bad}, dir.file("out2")), 1) << bad;
    EXPECT_LT(monotonicMs() - t0, 3000) << bad;
    EXPECT_NE(readFile(dir.file("out2")).find("recording not saved: cannot write " + bad), std::string::npos)
        << readFile(dir.file("out2"));
  }
}

// A program signal in --signals is refused (status 2, no file) once the run
// shows it lacks it: a run under way at once, a run that names its signals
// late when it names them, a run that never names any when it ends.
TEST(Armrecord, AProgramSignalTheRunDoesNotHaveIsRefused) {
  Scratch dir;
  const long kNever = 1L << 40;
  const struct {
    const char* what;
    bool underWay;
    long namedFrom, ticks;
    const char* signals;
    int status;
    const char* says;
  } cases[] = {
      {"under way", true, 0, 0, "tick,bogus", 2, "no signal \"bogus\" (its signals: qd2, qd3, qd5)"},
      {"named late", false, 250, 0, "qd3,tick,bogus", 2, "no signal \"bogus\" (its signals: qd2, qd3, qd5)"},
      {"never named", false, kNever, 300, "tick,qd2", 2, "no signal \"qd2\" (it names none)"},
      {"named late, all there", false, 250, 0, "tick,qd5", 0, "500 ticks"},
  };
  int i = 0;
  for (const auto& c : cases) {
    Source src(1000);
    src.namedFrom = c.namedFrom;
    const std::string csv = dir.file("lack" + std::to_string(i) + ".csv"),
                      out = dir.file("out" + std::to_string(i));
    i++;
    if (c.underWay) {
      src.start();
      while (src.published == 0) sleepMs(5);
    }
    pid_t rec = spawnRecorder({"--ring", src.name, "--seconds", "0.5", "--signals", c.signals, csv}, out);
    if (!c.underWay) {
      ASSERT_TRUE(said(out, "waiting for a run on ")) << c.what << readFile(out);
      src.start(c.ticks);
    }
    EXPECT_EQ(awaitExit(rec, 15000), c.status) << c.what << readFile(out);
    EXPECT_NE(readFile(out).find(c.says), std::string::npos) << c.what << readFile(out);
    struct stat st;
    EXPECT_EQ(stat(csv.c_str(), &st) == 0, c.status == 0) << c.what;
  }
}

TEST(Armrecord, CommandLinesThatMakeNoSenseAreRefused) {
  Scratch dir;
  const std::vector<std::vector<std::string>> refused = {
      {dir.file("x.txt")},
      {dir.file("x")},
      {"--seconds", "0", dir.file("x.mat")},
      {"--seconds", "abc", dir.file("x.mat")},
      {"--seconds", "1", "--until-end", dir.file("x.mat")},
      {"--signals", "q,,dq", dir.file("x.mat")},
      {"--signals", "q,q", dir.file("x.mat")},
      {"--signals", "1x", dir.file("x.mat")},
      {"--start-when", "soon", dir.file("x.mat")},
      {"--ring", "no-slash", dir.file("x.mat")},
      {"--trust-uid", "no-such-user-here", dir.file("x.mat")},
      {"--bogus", dir.file("x.mat")},
      {dir.file("a.mat"), dir.file("b.mat")},
      {"--seconds"},
  };
  for (const auto& args : refused) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(run(args, dir.file("out")), 2) << line << readFile(dir.file("out"));
  }
  struct stat st;
  EXPECT_NE(stat(dir.file("x.txt").c_str(), &st), 0);
}

}  // namespace
