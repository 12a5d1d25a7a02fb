/*
 * Turns telemetry samples into CSV rows through a KaAtomicFile, so the target path gets its
 * content at commit. begin() opens the file and resets the counters, add() formats and writes one
 * row per sample, and finish() commits or abandon() gives up. The header waits for the first
 * add(), because the program's signal names arrive with the samples. From then on users_ fixes the
 * trailing columns for the whole recording.
 */
#include "KaRecordCsvFile.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

KaRecordCsvFile::KaRecordCsvFile(const std::string& path, const KaRecordSignals& signals)
    : path_(path), signals_(signals), run_(), headed_(0), warned_(0), bytes_(0), rows_(0) {}

int KaRecordCsvFile::begin(const KaRecordRun& run) {
  run_ = run;
  headed_ = warned_ = 0;
  bytes_ = 0;
  rows_ = 0;
  users_.clear();
  error_.clear();
  if (!file_.open(path_.c_str())) {
    error_ = "cannot write " + path_ + ": " + strerror(file_.error());
    return 0;
  }
  return 1;
}

int KaRecordCsvFile::writeHeader(const KaRecordNames& names, int count) {
  users_ = signals_.userNames();
  // Names asked for come first, then those known at the first row, in the order of names.
  if (signals_.allUsers())
    for (int i = 0; i < count; i++) users_.push_back(names[i]);
  std::string head;
  for (int b = 0; b < KaRecordSignals::BUILTINS; b++) {
    const KaRecordSignals::Builtin which = static_cast<KaRecordSignals::Builtin>(b);
    if (!signals_.has(which)) continue;
    const int width = KaRecordSignals::width(which);
    for (int j = 0; j < width; j++) {
      if (!head.empty()) head += ',';
      head += KaRecordSignals::name(which);
      // Numbers the parts from 1, so a width of 6 gives suffixes 1 to 6; a single digit only works
      // up to width 9.
      if (width > 1) head += static_cast<char>('1' + j);
    }
  }
  for (const std::string& u : users_) {
    if (!head.empty()) head += ',';
    head += KaRecordSignals::fileName(u);
  }
  head += '\n';
  bytes_ += static_cast<long long>(head.size());
  headed_ = 1;
  return fputs(head.c_str(), file_.stream()) >= 0;
}

int KaRecordCsvFile::add(const KaTelemetrySample& s, const KaRecordNames& names, int count) {
  FILE* f = file_.stream();
  if (!f) return 0;
  if (!headed_ && !writeHeader(names, count)) {
    error_ = "cannot write " + path_ + ": " + strerror(errno);
    return 0;
  }
  char line[2048];
  int n = 0;
  const int room = sizeof(line);
  auto sep = [&]() {
    if (n > 0 && n < room) line[n++] = ',';
  };
  auto six = [&](const float* v) {
    for (int j = 0; j < 6; j++) {
      sep();
      // Nine significant digits bring a float back exactly. snprintf returns the length it wanted,
      // so n can pass room; without the test, room - n would go negative and become a huge size.
      if (n < room) n += snprintf(line + n, room - n, "%.9g", v[j]);
    }
  };
  // The blocks from here to ACCEL must keep the numeric order of Builtin, which writeHeader()
  // follows, or values land under the wrong headings.
  if (signals_.has(KaRecordSignals::TICK))
    n += snprintf(line + n, room - n, "%llu", static_cast<unsigned long long>(s.tick));
  if (signals_.has(KaRecordSignals::TIME)) {
    sep();
    // The cast makes this a floating-point division: tick 250 at rate 1000 gives 0.25.
    if (n < room) n += snprintf(line + n, room - n, "%.17g", static_cast<double>(s.tick) / run_.rate);
  }
  if (signals_.has(KaRecordSignals::STATUS)) {
    sep();
    if (n < room) n += snprintf(line + n, room - n, "%u", s.status);
  }
  if (signals_.has(KaRecordSignals::Q)) six(s.q);
  if (signals_.has(KaRecordSignals::DQ)) six(s.dq);
  if (signals_.has(KaRecordSignals::TAU)) six(s.tau);
  if (signals_.has(KaRecordSignals::FORCE)) six(s.force);
  if (signals_.has(KaRecordSignals::ACCEL)) six(s.accel);
  // The smaller count bounds both arrays: with 3 values and 2 names, only 2 are read.
  const int given = static_cast<int>(s.userCount) < count ? static_cast<int>(s.userCount) : count;
  // Values are matched by name, since a column's position in users_ need not equal its index in
  // names.
  for (const std::string& u : users_) {
    sep();
    for (int i = 0; i < given; i++)
      if (u == names[i] && n < room) {
        n += snprintf(line + n, room - n, "%.9g", s.user[i]);
        break;
      }
  }
  // users_ no longer changes after the header, so without warned_ the message would repeat on
  // every row.
  if (!warned_ && signals_.allUsers())
    for (int i = 0; i < count; i++) {
      int known = 0;
      for (const std::string& u : users_) known |= u == names[i];
      if (!known) {
        fprintf(stderr,
                "armrecord: the program named \"%s\" after the CSV header was written; it has no column\n",
                names[i]);
        warned_ = 1;
      }
    }
  // Cuts an overlong row to leave space for the newline: n of 2100 becomes 2046, and 2047 bytes
  // are written.
  if (n >= room - 1) n = room - 2;
  line[n++] = '\n';
  if (fwrite(line, 1, n, f) != static_cast<size_t>(n)) {
    error_ = "cannot write " + path_ + ": " + strerror(errno);
    return 0;
  }
  bytes_ += n;
  rows_++;
  return 1;
}

// The gaps and notes are ignored, as the CSV has no place for them.
int KaRecordCsvFile::finish(const std::vector<KaRecordGap>&, const std::string&) {
  if (!file_.isOpen()) return 0;
  if (!file_.commit()) {
    error_ = "cannot save " + path_ + " (" + file_.step() + "): " + strerror(file_.error());
    return 0;
  }
  return 1;
}

void KaRecordCsvFile::abandon() { file_.abandon(); }
