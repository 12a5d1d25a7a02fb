/*
 * Samples arrive row by row and leave as matrices stored by column. begin() sets up a variable for
 * each signal chosen, add() appends one element to each column, and finish() copies the spools
 * into the output in variable order, then adds rate, gaps, units and notes before committing. Each
 * variable finds its columns through its first index, and the ring's own signals precede
 * firstUser_. The first failure sets failed_, after which add() and finish() refuse until the next
 * begin().
 */
#include "KaRecordMatFile.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "KaMatlabFormat.h"
#include "utility/KaAtomicFile.h"

namespace {

const int kDouble = 0;
const int kSingle = 10;
const int kInt32 = 20;

std::string directoryOf(const std::string& path) {
  // "run.mat" gives ".", "/run.mat" gives "/" and "out/run.mat" gives "out", so the spools land in
  // the output's directory.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".")
                                    : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A text matrix: one row per line, padded with blanks, the characters as
// doubles (the format's text flag), column after column.
int writeText(FILE* f, const char* name, const std::vector<std::string>& lines) {
  // At least one column wide, so that a text of empty lines still has an element per row.
  size_t width = 1;
  for (const std::string& l : lines) width = l.size() > width ? l.size() : width;
  const int rows = static_cast<int>(lines.size());
  if (!kaMatlabWriteHeader(f, 1, kDouble + 1, rows, static_cast<int>(width), name)) return 0;
  // The lines "ab" and "c" are written as a, c, b, blank.
  for (size_t j = 0; j < width; j++)
    for (const std::string& l : lines) {
      const double c = j < l.size() ? static_cast<unsigned char>(l[j]) : ' ';
      if (fwrite(&c, sizeof(c), 1, f) != 1) return 0;
    }
  return 1;
}

}  // namespace

KaRecordMatFile::KaRecordMatFile(const std::string& path, const KaRecordSignals& signals)
    : path_(path),
      signals_(signals),
      run_(),
      firstUser_(0),
      rows_(0),
      namesSeq_(0),
      haveMap_(0),
      map_(),
      failed_(0),
      warnedFull_(0) {
  for (int& m : map_) m = -1;
}

KaRecordMatFile::~KaRecordMatFile() { drop(); }

// Returns 0 in every case so that callers can return its result directly; the first error is kept,
// as later ones may only follow from it.
int KaRecordMatFile::fail(const std::string& what, int err) {
  if (!failed_) error_ = what + ": " + strerror(err);
  failed_ = 1;
  return 0;
}

int KaRecordMatFile::addVariable(const std::string& name, int type, int width, const std::string& userName) {
  const std::string pattern = directoryOf(path_) + "/." + baseOf(path_) + ".spool-XXXXXX";
  Variable v;
  v.name = name;
  v.type = type;
  v.first = static_cast<int>(columns_.size());
  v.width = width;
  // Rows already recorded when the variable appears; finish() writes NaN for them.
  v.startRow = rows_;
  v.userName = userName;
  for (int i = 0; i < width; i++) {
    // mkostemp() writes the chosen name into its argument, so each column needs a fresh copy of
    // the pattern with a terminating zero.
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back(0);
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail("cannot make a spool file beside " + path_, errno);
    unlink(temp.data());  // lives only as long as this program holds it
    Column c;
    c.fd = fd;
    c.buffer.resize(kBufferBytes);
    c.used = 0;
    c.spooled = 0;
    columns_.push_back(std::move(c));
  }
  // Listed only once all its columns exist. If making one fails, those already in columns_ are
  // still closed by drop().
  variables_.push_back(v);
  return 1;
}

int KaRecordMatFile::begin(const KaRecordRun& run) {
  abandon();
  failed_ = 0;
  error_.clear();
  run_ = run;
  rows_ = 0;
  haveMap_ = 0;
  warnedFull_ = 0;
  // A name that cannot be written is refused now, not after the recording;
  // the file itself is made only at the end (a program killed meanwhile
  // leaves nothing behind).
  if (!file_.open(path_.c_str())) return fail("cannot write " + path_, file_.error());
  file_.abandon();
  // In the order of the Builtin enum. Ticks are doubles because a single holds consecutive whole
  // numbers exactly only up to 16777216.
  static const int types[KaRecordSignals::BUILTINS] = {kDouble, kDouble, kInt32,  kSingle,
                                                       kSingle, kSingle, kSingle, kSingle};
  for (int b = 0; b < KaRecordSignals::BUILTINS; b++) {
    const KaRecordSignals::Builtin which = static_cast<KaRecordSignals::Builtin>(b);
    if (signals_.has(which) &&
        !addVariable(KaRecordSignals::name(which), types[b], KaRecordSignals::width(which), ""))
      return 0;
  }
  // Everything added from here on is a program signal; add() and finish() rely on this split.
  firstUser_ = variables_.size();
  // Program signals asked for by name have their variable from the start.
  for (const std::string& n : signals_.userNames())
    if (!addVariable(KaRecordSignals::fileName(n), kSingle, 1, n)) return 0;
  return 1;
}

int KaRecordMatFile::drain(Column& c) {
  size_t done = 0;
  while (done < c.used) {
    const ssize_t n = write(c.fd, c.buffer.data() + done, c.used - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so ENOSPC is reported in its place.
    if (n <= 0) return fail("cannot spool the recording beside " + path_, n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  c.spooled += c.used;
  c.used = 0;
  return 1;
}

int KaRecordMatFile::put(int column, const void* value, int bytes) {
  Column& c = columns_[column];
  // Drains before a value that would not fit, so none is split: 8192 doubles fill the 65536 bytes
  // exactly, and the next one empties the buffer first.
  if (c.used + bytes > c.buffer.size() && !drain(c)) return 0;
  memcpy(c.buffer.data() + c.used, value, bytes);
  c.used += bytes;
  return 1;
}

int KaRecordMatFile::add(const KaTelemetrySample& s, const KaRecordNames& names, int count) {
  if (failed_ || variables_.empty()) return 0;
  // Which variable each of the sample's program signals goes to: made again
  // whenever the names change.
  if (!haveMap_ || s.namesSeq != namesSeq_) {
    namesSeq_ = s.namesSeq;
    haveMap_ = 1;
    for (int i = 0; i < KA_TELEMETRY_USER_SIGNALS; i++) {
      map_[i] = -1;
      if (i >= count || !signals_.keepsUser(names[i])) continue;
      // Compared with the program's own name, not the name in the file, which may carry a prefix.
      // A signal that comes back after a renaming continues in its earlier column.
      for (size_t v = firstUser_; v < variables_.size(); v++)
        if (variables_[v].userName == names[i]) map_[i] = static_cast<int>(v);
      if (map_[i] >= 0) continue;
      if (variables_.size() - firstUser_ >= static_cast<size_t>(kMostUserSignals)) {
        if (!warnedFull_)
          fprintf(stderr, "armrecord: more than %d program signals in one run; \"%s\" is not kept\n",
                  kMostUserSignals, names[i]);
        warnedFull_ = 1;
        continue;
      }
      // rows_ does not count the current sample yet, so a signal first seen after 500 rows gets
      // startRow 500 and its first value in the row after them.
      if (!addVariable(KaRecordSignals::fileName(names[i]), kSingle, 1, names[i])) return 0;
      map_[i] = static_cast<int>(variables_.size() - 1);
    }
  }
  // begin() adds the names asked for without testing kMostUserSignals, but parse() admits at most
  // KA_TELEMETRY_USER_SIGNALS of them, so the array has room for every program variable.
  float user[kMostUserSignals + KA_TELEMETRY_USER_SIGNALS];
  const size_t users = variables_.size() - firstUser_;
  // Each column must grow by one element per row, given or not, or its later values would slip to
  // earlier rows.
  for (size_t v = 0; v < users; v++) user[v] = NAN;
  // A value needs both a sample entry and a name: with userCount 5 and 3 names, only the first
  // three are considered.
  const int given = static_cast<int>(s.userCount) < count ? static_cast<int>(s.userCount) : count;
  for (int i = 0; i < given && i < KA_TELEMETRY_USER_SIGNALS; i++)
    if (map_[i] >= 0) user[map_[i] - firstUser_] = s.user[i];

  for (size_t v = 0; v < variables_.size(); v++) {
    const Variable& var = variables_[v];
    if (v >= firstUser_) {
      if (!put(var.first, &user[v - firstUser_], 4)) return 0;
      continue;
    }
    if (var.name == "tick") {
      const double t = static_cast<double>(s.tick);
      if (!put(var.first, &t, 8)) return 0;
    } else if (var.name == "time") {
      // Tick 1500 at 500 ticks per second is 3.0 s.
      const double t = static_cast<double>(s.tick) / static_cast<double>(run_.rate);
      if (!put(var.first, &t, 8)) return 0;
    } else if (var.name == "status") {
      const int32_t st = static_cast<int32_t>(s.status);
      if (!put(var.first, &st, 4)) return 0;
    } else {
      // The last branch takes whatever is left, which is accel; another six-wide signal needs its
      // own case here.
      const float* six = var.name == "q"       ? s.q
                         : var.name == "dq"    ? s.dq
                         : var.name == "tau"   ? s.tau
                         : var.name == "force" ? s.force
                                               : s.accel;
      for (int j = 0; j < 6; j++)
        if (!put(var.first + j, &six[j], 4)) return 0;
    }
  }
  // Counted only when every column has its element. A failure halfway leaves the columns uneven,
  // but failed_ then keeps them from being used.
  rows_++;
  return 1;
}

long long KaRecordMatFile::bytes() const {
  long long total = 0;
  // A level 4 header is five 4-byte integers, then the name with its terminating zero: 25 bytes
  // for "tick". The closing matrices and the NaN rows of late signals are not counted.
  for (const Variable& v : variables_) total += 20 + static_cast<long long>(v.name.size()) + 1;
  for (const Column& c : columns_) total += static_cast<long long>(c.spooled + c.used);
  return total;
}

int KaRecordMatFile::finish(const std::vector<KaRecordGap>& gaps, const std::string& notes) {
  if (failed_) return 0;
  // The copy below reads only the spool files, so what is still in the buffers must go there
  // first.
  for (Column& c : columns_)
    if (!drain(c)) return 0;
  KaAtomicFile& file = file_;
  if (!file.open(path_.c_str())) return fail("cannot write " + path_, file.error());
  FILE* f = file.stream();
  const int rows = static_cast<int>(rows_);
  // The row count is a 32-bit signed integer in the matrix header.
  int ok = rows_ <= 0x7fffffffULL;
  std::vector<char> chunk(1 << 20);
  for (const Variable& v : variables_) {
    if (!ok) break;
    ok = kaMatlabWriteHeader(f, 1, v.type, rows, v.width, v.name.c_str());
    const int bytes = elementBytes(v.type);
    for (int j = 0; ok && j < v.width; j++) {
      const Column& c = columns_[v.first + j];
      const float nan = NAN;
      // Four bytes suffice: only program signals can start late, and they are singles.
      for (unsigned long long r = 0; ok && r < v.startRow; r++) ok = fwrite(&nan, 4, 1, f) == 1;
      // With 1200 rows and startRow 500, a single has 700 x 4 = 2800 bytes spooled, after 500
      // NaNs.
      const unsigned long long want = (rows_ - v.startRow) * bytes;
      // The format has no marks between matrices, so a column of the wrong length would shift
      // everything after it.
      if (ok && c.spooled != want) {
        errno = EIO;
        ok = 0;
      }
      for (unsigned long long at = 0; ok && at < want;) {
        const size_t n = want - at < chunk.size() ? static_cast<size_t>(want - at) : chunk.size();
        // Reads at an explicit offset, as the descriptor's own position is at the end after
        // spooling; a short read just advances by what came.
        const ssize_t got = pread(c.fd, chunk.data(), n, static_cast<off_t>(at));
        if (got <= 0) {
          if (got == 0) errno = EIO;
          ok = 0;
          break;
        }
        ok = fwrite(chunk.data(), 1, static_cast<size_t>(got), f) == static_cast<size_t>(got);
        at += static_cast<unsigned long long>(got);
      }
    }
  }
  if (ok) {
    const double rate = run_.rate;
    ok = kaMatlabWriteHeader(f, 1, kDouble, 1, 1, "rate") && fwrite(&rate, 8, 1, f) == 1;
  }
  if (ok && !gaps.empty()) {
    ok = kaMatlabWriteHeader(f, 1, kDouble, static_cast<int>(gaps.size()), 2, "gaps");
    // Two passes, since the matrix is stored by column: gaps (100, 3) and (250, 10) become 100,
    // 250, 3, 10.
    for (const KaRecordGap& g : gaps) {
      const double first = static_cast<double>(g.first);
      if (ok) ok = fwrite(&first, 8, 1, f) == 1;
    }
    for (const KaRecordGap& g : gaps) {
      const double n = static_cast<double>(g.second);
      if (ok) ok = fwrite(&n, 8, 1, f) == 1;
    }
  }
  if (ok) {
    std::vector<std::string> units = {
        "tick    tick number, 0 at the run's first tick",
        "time    s, tick / rate",
        "status  bits: 1 power, 2 overrun, 4 gather recording, 8 force read, 16 accel read, 32 stopped",
        "q       rad, joints 1..6 in columns; the arm's own angles (joint 3 not counted from pi/2)",
        "dq      rad/s, joints 1..6",
        "tau     N m, joint side, as commanded, joints 1..6",
        "force   N (Fx Fy Fz), N m (Mx My Mz), as last read by the control program",
        "accel   the accelerometer's six values, as last read by the control program",
        "rate    ticks per second",
    };
    // Pads the name to eight characters like the lines above: "grip" gets four blanks, a name of
    // eight or more gets one.
    for (size_t v = firstUser_; v < variables_.size(); v++)
      units.push_back(variables_[v].name +
                      std::string(variables_[v].name.size() < 8 ? 8 - variables_[v].name.size() : 1, ' ') +
                      "the control program's own signal \"" + variables_[v].userName +
                      "\" (NaN where not given)");
    if (!gaps.empty()) units.push_back("gaps    first missing tick, number of ticks missing");
    ok = writeText(f, "units", units);
  }
  if (ok) {
    std::vector<std::string> lines;
    size_t from = 0;
    // The <= lets empty notes give one empty line, so the matrix has at least one row.
    while (from <= notes.size()) {
      const size_t nl = notes.find('\n', from);
      lines.push_back(notes.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
    ok = writeText(f, "notes", lines);
  }
  if (!ok) {
    // Taken before the cleanup can change errno; a failed row check sets none, hence EIO.
    const int e = errno ? errno : EIO;
    file.abandon();
    return fail("cannot write " + path_, e);
  }
  if (!file.commit()) return fail("cannot save " + path_ + " (" + file.step() + ")", file.error());
  abandon();
  return 1;
}

void KaRecordMatFile::abandon() { drop(); }

void KaRecordMatFile::drop() {
  file_.abandon();
  for (const Column& c : columns_) close(c.fd);
  columns_.clear();
  variables_.clear();
  // rows_, failed_ and error_ are left alone, so rows() and error() still answer afterwards.
  firstUser_ = 0;
  haveMap_ = 0;
}
