// armrecord: records every tick of a run from the telemetry ring into a file.
//
//   armrecord [--ring NAME] [--seconds S | --until-end] [--signals LIST]
//             [--follow] [--start-when recording|power|moving]
//             [--trust-uid UID] FILE
//
// Reads the ring a control program's servo runtime publishes (NAME, default
// KA_TELEMETRY_NAME or /kapuma-telemetry) and writes its ticks, one row per
// tick, into FILE: a MAT-file (.mat) with one named variable per signal, or
// comma-separated values with a header row (.csv); any other extension is
// refused. It may start before the control program (it waits for the run
// and records it from its first tick) or while one runs (it records from
// the newest tick on).
//
//   --seconds S     exactly S x rate consecutive ticks, then save
//   --until-end     until the run ends (the default)
//   --signals LIST  comma-separated: tick, time, status, q, dq, tau, force,
//                   accel and the program's own signals by their names
//                   (default: all)
//   --follow        after one run, wait for the next and record it too,
//                   into FILE with -2, -3, ... before the extension, until
//                   SIGINT
//   --start-when C  the first tick recorded is the first one with a gather
//                   recording running (recording), the arm powered
//                   (power), or a joint moving faster than 0.05 rad/s
//                   (moving)
//   --trust-uid UID believe a ring of that user too (besides this user's
//                   own and root's)
//
// Exit status: 0 every file saved whole, 3 saved with gaps (ticks the
// sampler lost; listed at the end), 1 a file not saved (nothing recorded, or
// it could not be written: the name then keeps what it held), 2 the command
// line refused, or --signals named a program signal that the run does not
// have (known once the program names its signals: the file is then not
// written). SIGINT, SIGTERM and SIGHUP end a recording early; what it
// holds is saved as a partial file.

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KaRecordCsvFile.h"
#include "KaRecordFeed.h"
#include "KaRecordMatFile.h"
#include "KaRecordSignals.h"
#include "runtime/KaTelemetryReader.h"
#include "utility/KaStopSignals.h"

namespace {

// Gaps listed one a line at the end; the file's "gaps" holds them all.
const size_t kGapsListed = 20;

// The user id of a user name, or (uid_t)-1.
uid_t uidOfUser(const char* user) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char text[4096];
  if (getpwnam_r(user, &entry, text, sizeof(text), &found) != 0 || !found) return static_cast<uid_t>(-1);
  return found->pw_uid;
}

const float kMovingRadPerS = 0.05f;
const unsigned long long kMostRows = 0x7fffffffULL;  // a level-4 matrix's rows

volatile sig_atomic_t stopSignal_G = 0;

void onStop(int signo) { stopSignal_G = signo; }

enum StartWhen { START_NOW, START_RECORDING, START_POWER, START_MOVING };

struct Options {
  std::string ring;
  double seconds = 0;  // 0: until the run ends
  KaRecordSignals signals;
  int follow = 0;
  StartWhen startWhen = START_NOW;
  uid_t trust = KaTelemetryReader::kNobody;
  std::string file;
  int csv = 0;
};

void usage() {
  fprintf(stderr,
          "usage: armrecord [--ring NAME] [--seconds S | --until-end] [--signals LIST] [--follow]\n"
          "                 [--start-when recording|power|moving] [--trust-uid UID] FILE.mat|FILE.csv\n");
}

int64_t nowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void sleepMs(int ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

std::string extensionOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

// FILE for the first run, FILE with -N before its extension for the N-th.
std::string nthFile(const std::string& file, int n) {
  if (n == 1) return file;
  const std::string ext = extensionOf(file);
  return file.substr(0, file.size() - ext.size()) + "-" + std::to_string(n) + ext;
}

int parseArgs(int argc, char** argv, Options& o) {
  const char* env = getenv("KA_TELEMETRY_NAME");
  o.ring = env && *env ? env : KA_TELEMETRY_DEFAULT_NAME;
  int untilEnd = 0;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto needs = [&]() {
      if (!value) fprintf(stderr, "armrecord: %s needs a value\n", arg.c_str());
      return value != nullptr;
    };
    if (arg == "--help" || arg == "-h") {
      usage();
      exit(0);
    } else if (arg == "--until-end") {
      untilEnd = 1;
    } else if (arg == "--follow") {
      o.follow = 1;
    } else if (arg == "--ring") {
      if (!needs()) return 0;
      o.ring = value;
      if (o.ring.size() < 2 || o.ring.size() > 201 || o.ring[0] != '/' ||
          o.ring.find('/', 1) != std::string::npos) {
        fprintf(stderr, "armrecord: not a shared-memory name (\"/name\"): %s\n", value);
        return 0;
      }
      i++;
    } else if (arg == "--seconds") {
      if (!needs()) return 0;
      char* end = nullptr;
      o.seconds = strtod(value, &end);
      if (!*value || *end || !(o.seconds > 0) || o.seconds > 1e7) {
        fprintf(stderr, "armrecord: --seconds takes a number of seconds above 0: %s\n", value);
        return 0;
      }
      i++;
    } else if (arg == "--signals") {
      if (!needs()) return 0;
      if (!o.signals.parse(value)) {
        fprintf(stderr, "armrecord: --signals: %s\n", o.signals.error().c_str());
        return 0;
      }
      i++;
    } else if (arg == "--start-when") {
      if (!needs()) return 0;
      const std::string w = value;
      if (w == "recording")
        o.startWhen = START_RECORDING;
      else if (w == "power")
        o.startWhen = START_POWER;
      else if (w == "moving")
        o.startWhen = START_MOVING;
      else {
        fprintf(stderr, "armrecord: --start-when takes recording, power or moving: %s\n", value);
        return 0;
      }
      i++;
    } else if (arg == "--trust-uid") {
      if (!needs()) return 0;
      char* end = nullptr;
      errno = 0;
      const unsigned long uid = strtoul(value, &end, 10);
      if (*value && !*end && value[0] != '-' && errno == 0 && uid < 0xffffffffUL) {
        o.trust = static_cast<uid_t>(uid);
      } else if (const uid_t named = uidOfUser(value); named != static_cast<uid_t>(-1)) {
        o.trust = named;
      } else {
        fprintf(stderr, "armrecord: --trust-uid takes a user id or a user name: %s\n", value);
        return 0;
      }
      i++;
    } else if (arg.size() > 1 && arg[0] == '-') {
      fprintf(stderr, "armrecord: unknown option %s\n", arg.c_str());
      return 0;
    } else if (o.file.empty()) {
      o.file = arg;
    } else {
      fprintf(stderr, "armrecord: one file only (%s and %s)\n", o.file.c_str(), arg.c_str());
      return 0;
    }
  }
  if (untilEnd && o.seconds > 0) {
    fprintf(stderr, "armrecord: --seconds and --until-end exclude each other\n");
    return 0;
  }
  if (o.file.empty()) {
    fprintf(stderr, "armrecord: no file given\n");
    return 0;
  }
  const std::string ext = extensionOf(o.file);
  if (ext == ".csv")
    o.csv = 1;
  else if (ext != ".mat") {
    fprintf(stderr, "armrecord: %s: the file's extension chooses its format: .mat or .csv\n", o.file.c_str());
    return 0;
  }
  return 1;
}

int started(const Options& o, const KaTelemetrySample& s) {
  switch (o.startWhen) {
    case START_RECORDING:
      return (s.status & KA_TELEMETRY_RECORDING) != 0;
    case START_POWER:
      return (s.status & KA_TELEMETRY_POWER) != 0;
    case START_MOVING:
      for (int i = 0; i < 6; i++)
        if (fabsf(s.dq[i]) > kMovingRadPerS) return 1;
      return 0;
    default:
      return 1;
  }
}

// The progress line: rewritten in place on a terminal, a line every ten
// seconds elsewhere.
class Progress {
public:
  Progress() : tty_(isatty(2)), lastMs_(nowMs()), shown_(0) {}
  void show(unsigned long long ticks, uint32_t rate, long long bytes, size_t gaps, unsigned long long missing,
            int force) {
    const int64_t now = nowMs();
    if (!force && now - lastMs_ < (tty_ ? 500 : 10000)) return;
    lastMs_ = now;
    char gapText[64] = "no gaps";
    if (gaps) snprintf(gapText, sizeof(gapText), "%zu gaps (%llu ticks)", gaps, missing);
    fprintf(stderr, "%sarmrecord: %llu ticks, %.1f s, %.1f MB, %s%s", tty_ ? "\r" : "", ticks,
            rate ? static_cast<double>(ticks) / rate : 0.0, bytes / 1e6, gapText, tty_ ? "   " : "\n");
    shown_ = 1;
  }
  void done() {
    if (tty_ && shown_) fprintf(stderr, "\n");
    shown_ = 0;
  }

private:
  int tty_;
  int64_t lastMs_;
  int shown_;
};

// Why --signals asks for more than the run has: "" when the program's
// names (count of them) hold every program signal asked for.
std::string lackedSignal(const Options& o, const KaRecordNames& names, int count) {
  const std::string missing = o.signals.missingUser(names, count);
  if (missing.empty()) return "";
  std::string its;
  for (int i = 0; i < count; i++) its += (i ? ", " : "") + std::string(names[i]);
  return "the program publishes no signal \"" + missing + "\" (" +
         (count ? "its signals: " + its : std::string("it names none")) + ")";
}

// Waits for a run to record (not the one recorded before): 1 with the
// reader open on it, 0 when stopped meanwhile. *fresh: the run started
// while this waited.
int awaitRun(const Options& o, KaTelemetryReader& r, uint64_t lastRun, int* fresh) {
  *fresh = lastRun != 0;
  std::string said;
  uint64_t deadRun = 0;
  while (!stopSignal_G) {
    if (r.open(o.ring.c_str(), o.trust)) {
      const int dead = r.state() == KA_TELEMETRY_RUNNING && r.writerPid() != 0 &&
                       kill(static_cast<pid_t>(r.writerPid()), 0) != 0 && errno == ESRCH;
      if (r.runId() != lastRun && r.runId() != deadRun && !dead && r.state() == KA_TELEMETRY_RUNNING)
        return 1;
      if (dead && r.runId() != deadRun) {
        fprintf(stderr,
                "armrecord: the ring under %s is a dead run's (its program is gone); waiting for a new run\n",
                o.ring.c_str());
        deadRun = r.runId();
      }
      r.close();
    } else {
      // A ring its program is still setting up is waited for as one not
      // there yet.
      std::string why = r.refusal();
      if (why.find("no ring under") == 0 || r.notReady()) why = "waiting for a run on " + o.ring;
      if (why != said) fprintf(stderr, "armrecord: %s\n", why.c_str());
      said = why;
    }
    *fresh = 1;
    sleepMs(20);
  }
  return 0;
}

// Records one run into file: the exit status of this file (0, 1 or 3), 2
// when --signals asks for a program signal the run does not have (nothing
// written), or -1 when stopped before a run came (nothing written).
int recordRun(const Options& o, const std::string& file, uint64_t* lastRun) {
  KaTelemetryReader r;
  int fresh = 0;
  if (!awaitRun(o, r, *lastRun, &fresh)) {
    fprintf(stderr, "armrecord: stopped before a run came; nothing recorded, %s not written\n", file.c_str());
    return -1;
  }
  *lastRun = r.runId();
  KaRecordRun run;
  run.ring = o.ring;
  run.runId = r.runId();
  run.rate = r.servoRate();
  run.writerPid = r.writerPid();
  const unsigned long long target =
      o.seconds > 0 ? static_cast<unsigned long long>(llround(o.seconds * run.rate)) : 0;
  if (o.seconds > 0 && (target < 1 || (!o.csv && target > kMostRows))) {
    fprintf(stderr, "armrecord: %g s at %u ticks per second is not a number of ticks a file can hold\n",
            o.seconds, run.rate);
    return 1;
  }
  // A run that began while this waited is recorded from its first tick (as
  // far as the ring still holds it); one that was under way, from now.
  const uint64_t head = r.head();
  const uint64_t slots = r.slotCount();
  const uint64_t first = !fresh ? head : head >= slots ? head - slots + 1 : 0;

  // The program's signals asked for by name are checked against its names
  // as soon as it has given them: now, or at the first tick that has them.
  int namesChecked = o.signals.userNames().empty();
  if (!namesChecked) {
    KaRecordNames now;
    uint32_t seq = 0;
    const int count = r.names(now, &seq);
    if (count >= 0 && seq != 0) {
      const std::string lacked = lackedSignal(o, now, count);
      if (!lacked.empty()) {
        fprintf(stderr, "armrecord: --signals: %s; nothing recorded, %s not written\n", lacked.c_str(),
                file.c_str());
        return 2;
      }
      namesChecked = 1;
    }
  }

  std::unique_ptr<KaRecordSink> sink;
  if (o.csv)
    sink.reset(new KaRecordCsvFile(file, o.signals));
  else
    sink.reset(new KaRecordMatFile(file, o.signals));
  if (!sink->begin(run)) {
    fprintf(stderr, "armrecord: recording not saved: %s\n", sink->error().c_str());
    return 1;
  }
  char runText[32];
  snprintf(runText, sizeof(runText), "%llx", static_cast<unsigned long long>(run.runId));
  fprintf(stderr, "armrecord: recording %s (run %s, %u ticks per second, program %u) into %s\n",
          o.ring.c_str(), runText, run.rate, run.writerPid, file.c_str());

  KaRecordFeed feed(r, first);
  if (!feed.start()) {
    fprintf(stderr, "armrecord: recording not saved: no thread to read the ring\n");
    sink->abandon();
    return 1;
  }
  Progress progress;
  std::vector<KaTelemetrySample> batch(256);
  std::vector<KaRecordGap> gaps;
  unsigned long long missing = 0;
  int have = 0;
  int triggered = o.startWhen == START_NOW;
  uint64_t firstTick = 0, expected = 0;
  uint32_t namesSeq = 0;
  int haveNames = 0, namesCount = 0, warnedNames = 0;
  KaRecordNames names;
  memset(names, 0, sizeof(names));
  std::string why, lacked;
  int failed = 0, complete = 0;
  while (!failed && !complete) {
    if (stopSignal_G) {
      why = "interrupted by signal " + std::to_string(stopSignal_G);
      break;
    }
    const int n = feed.take(batch.data(), static_cast<int>(batch.size()), 100);
    for (int i = 0; i < n && !failed && !complete; i++) {
      const KaTelemetrySample& s = batch[i];
      if (!triggered) {
        if (!started(o, s)) continue;
        triggered = 1;
      }
      if (!have) {
        have = 1;
        firstTick = expected = s.tick;
      }
      if (target && s.tick >= firstTick + target) {
        if (expected < firstTick + target) {
          gaps.push_back(KaRecordGap(expected, firstTick + target - expected));
          missing += firstTick + target - expected;
        }
        expected = firstTick + target;
        complete = 1;
        break;
      }
      if (s.tick > expected) {
        gaps.push_back(KaRecordGap(expected, s.tick - expected));
        missing += s.tick - expected;
      }
      if (!haveNames || s.namesSeq != namesSeq) {
        haveNames = 1;
        namesSeq = s.namesSeq;
        namesCount = feed.names(s.namesSeq, names);
        if (namesCount < 0) {
          if (!warnedNames)
            fprintf(stderr,
                    "armrecord: the program renamed its signals faster than they could be read; "
                    "some of their values are not kept\n");
          warnedNames = 1;
          namesCount = 0;
        } else if (!namesChecked && s.namesSeq != 0) {
          lacked = lackedSignal(o, names, namesCount);
          if (!lacked.empty()) break;
          namesChecked = 1;
        }
      }
      if (!sink->add(s, names, namesCount)) {
        failed = 1;
        break;
      }
      expected = s.tick + 1;
      if (target && expected >= firstTick + target) complete = 1;
      if (sink->rows() >= kMostRows) {
        why = "a file holds at most 2147483647 ticks";
        complete = 1;
      }
    }
    if (!lacked.empty()) break;
    progress.show(sink->rows(), run.rate, sink->bytes(), gaps.size(), missing, 0);
    if (n == 0 && feed.over()) {
      why = feed.endReason();
      break;
    }
  }
  feed.stop();
  progress.show(sink->rows(), run.rate, sink->bytes(), gaps.size(), missing, 1);
  progress.done();

  if (failed) {
    fprintf(stderr, "armrecord: recording not saved: %s; nothing under %s has changed\n",
            sink->error().c_str(), file.c_str());
    sink->abandon();
    return 1;
  }
  // A run that never named its signals has none of those asked for.
  if (lacked.empty() && !namesChecked) lacked = lackedSignal(o, names, 0);
  if (!lacked.empty()) {
    fprintf(stderr, "armrecord: --signals: %s; nothing recorded, %s not written\n", lacked.c_str(),
            file.c_str());
    sink->abandon();
    return 2;
  }
  const unsigned long long rows = sink->rows();
  if (why.empty()) why = complete ? "the " + std::to_string(target) + " ticks asked for" : "ended";
  if (rows == 0) {
    fprintf(stderr, "armrecord: nothing recorded (%s%s); %s not written\n", why.c_str(),
            triggered ? "" : ", the start condition never came", file.c_str());
    sink->abandon();
    return 1;
  }
  // A recording until the run's end is whole when the run ended; one of a
  // number of seconds when it has them all.
  const int partial = target ? !complete : why.find("the run ended") != 0;
  char notes[1024];
  snprintf(notes, sizeof(notes),
           "ring %s, run %s, control program %u, %u ticks per second\n"
           "ticks %llu .. %llu: %llu recorded, %llu missing in %zu gaps\n"
           "%s: %s",
           o.ring.c_str(), runText, run.writerPid, run.rate, static_cast<unsigned long long>(firstTick),
           static_cast<unsigned long long>(expected ? expected - 1 : 0), rows, missing, gaps.size(),
           partial ? "partial" : "whole", why.c_str());
  if (stopSignal_G) fprintf(stderr, "armrecord: saving %s; a moment\n", file.c_str());
  if (!sink->finish(gaps, notes)) {
    fprintf(stderr, "armrecord: recording not saved: %s; nothing under %s has changed\n",
            sink->error().c_str(), file.c_str());
    return 1;
  }
  const size_t listed = std::min<size_t>(gaps.size(), kGapsListed);
  for (size_t g = 0; g < listed; g++)
    printf("armrecord: gap: ticks %llu .. %llu missing (%llu ticks)\n",
           static_cast<unsigned long long>(gaps[g].first),
           static_cast<unsigned long long>(gaps[g].first + gaps[g].second - 1),
           static_cast<unsigned long long>(gaps[g].second));
  if (gaps.size() > listed)
    printf("armrecord: ... and %zu more gaps (the file's \"gaps\" lists them all)\n", gaps.size() - listed);
  if (partial)
    printf("partial recording: %llu ticks saved in %s (%s)\n", rows, file.c_str(), why.c_str());
  else
    printf("armrecord: %llu ticks (%.3f s, ticks %llu .. %llu) saved in %s\n", rows,
           static_cast<double>(rows + missing) / run.rate, static_cast<unsigned long long>(firstTick),
           static_cast<unsigned long long>(expected - 1), file.c_str());
  if (!gaps.empty())
    printf("armrecord: %llu ticks missing in %zu gaps: the sampler fell behind the ring\n", missing,
           gaps.size());
  fflush(stdout);
  return gaps.empty() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  if (!parseArgs(argc, argv, o)) {
    usage();
    return 2;
  }
  kaCatchStopSignals(onStop);
  // A file-size limit or a closed pipe makes a write fail, reported, rather
  // than end the program with the recording unsaved.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);

  int status = 0;
  uint64_t lastRun = 0;
  for (int n = 1;; n++) {
    int one = recordRun(o, nthFile(o.file, n), &lastRun);
    if (one < 0) one = n == 1 ? 1 : 0;  // following: stopped while waiting for the next run
    if (one == 2) return 2;
    if (one == 1 || (one == 3 && status == 0)) status = one;
    if (!o.follow || stopSignal_G) break;
  }
  return status;
}
