#include "KaArmViewFeed.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

namespace {

const int64_t kLookEveryMs = 250;     // how often the name is looked up again
const int64_t kSilentAfterMs = 1000;  // a running ring whose head stands this long is silent

void number(std::string& out, double v) {
  if (!isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  snprintf(buf, sizeof(buf), "%.7g", v);
  out += buf;
}

void array(std::string& out, const char* key, const float* v, int n) {
  out += '"';
  out += key;
  out += "\":[";
  for (int i = 0; i < n; i++) {
    if (i) out += ',';
    number(out, v[i]);
  }
  out += ']';
}

}  // namespace

KaArmViewFeed::KaArmViewFeed(const std::string& ringName, int rowsPerSecond, int historySeconds)
    : name_(ringName),
      rowsPerSecond_(rowsPerSecond > 0 ? rowsPerSecond : 1),
      historySeconds_(historySeconds > 0 ? historySeconds : 1),
      next_(0),
      lastHead_(0),
      headMovedMs_(0),
      lastLookMs_(-kLookEveryMs),
      silent_(0),
      namesSeq_(0),
      namesKnown_(0),
      bulkLastTick_(0),
      bulkHasRows_(0),
      bulkMadeMs_(0),
      lastPollMs_(0),
      haveLatest_(0),
      latest_() {}

const char* KaArmViewFeed::state() const {
  if (!reader_) return "waiting";
  if (reader_->state() == KA_TELEMETRY_ENDED) return "ended";
  return silent_ ? "silent" : "running";
}

// Maps the ring under the name if it is a new one; 1 when a new run was
// attached.
int KaArmViewFeed::attach(int64_t nowMs) {
  if (nowMs - lastLookMs_ < kLookEveryMs) return 0;
  lastLookMs_ = nowMs;
  if (reader_ && !reader_->replaced()) {
    if (!names_.isOpen()) names_.open(name_.c_str(), *reader_);  // missed at attach: try again
    return 0;
  }
  std::unique_ptr<KaTelemetryReader> fresh(new KaTelemetryReader);
  if (!fresh->open(name_.c_str())) return 0;  // none yet, or not set up yet: keep what we have
  reader_ = std::move(fresh);
  names_.open(name_.c_str(), *reader_);  // without it the signals go unnamed
  shownNames_.clear();
  namesKnown_ = 0;
  history_.clear();
  bulk_.reset();
  haveLatest_ = 0;
  const uint64_t head = reader_->head();
  // Start with what the ring still holds, as far back as the history goes.
  const uint64_t keep = std::min<uint64_t>(reader_->slotCount() / 2,
                                           static_cast<uint64_t>(historySeconds_) * reader_->servoRate());
  next_ = head > keep ? head - keep : 0;
  lastHead_ = head;
  headMovedMs_ = nowMs;
  silent_ = 0;
  return 1;
}

std::string KaArmViewFeed::poll(int64_t nowMs) {
  lastPollMs_ = nowMs;
  int changed = attach(nowMs);
  if (!reader_) {
    if (lastState_ != "waiting") changed = 1;
    lastState_ = "waiting";
    if (changed) bulk_.reset();
    return changed ? message(history_, history_.size()) : std::string();
  }
  const uint64_t head = reader_->head();
  if (head != lastHead_) {
    lastHead_ = head;
    headMovedMs_ = nowMs;
  }
  silent_ = reader_->state() == KA_TELEMETRY_RUNNING && nowMs - headMovedMs_ > kSilentAfterMs;

  const uint32_t slots = reader_->slotCount();
  if (head > next_ + slots - 1) next_ = head - (slots - 1);  // fell behind: the oldest are gone
  const uint64_t rate = reader_->servoRate();
  const uint64_t step = rate > static_cast<uint64_t>(rowsPerSecond_) ? rate / rowsPerSecond_ : 1;
  const size_t first = history_.size();
  KaTelemetrySample s;
  for (uint64_t n = next_; n < head; n++) {
    if (n % step != 0 && n != head - 1) continue;
    if (!reader_->read(n, s)) continue;
    Row row;
    row.tick = s.tick;
    row.v[0] = s.time;
    for (int i = 0; i < 6; i++) {
      row.v[1 + i] = s.q[i];
      row.v[7 + i] = s.tau[i];
    }
    row.userCount = s.userCount <= static_cast<uint32_t>(KA_TELEMETRY_USER_SIGNALS) ? s.userCount : 0;
    for (int i = 0; i < KA_TELEMETRY_USER_SIGNALS; i++) row.v[13 + i] = s.user[i];
    history_.push_back(row);
    latest_ = s;
    haveLatest_ = 1;
  }
  next_ = head;
  // The names of the newest sample's signals, read again only when the
  // writer has renamed them.
  if (haveLatest_ && (!namesKnown_ || latest_.namesSeq != namesSeq_)) {
    std::vector<std::string> fresh;
    if (names_.names(latest_.namesSeq, fresh)) {
      if (fresh != shownNames_) changed = 1;
      shownNames_.swap(fresh);
      namesSeq_ = latest_.namesSeq;
      namesKnown_ = 1;
    }
  }
  // historySeconds of servo time; and a bound on the rows whatever the
  // ticks say (the newest tick of every poll comes on top of the thinned
  // rows: at most one more row a poll).
  const uint64_t keepTicks = static_cast<uint64_t>(historySeconds_) * rate;
  const size_t keepRows = static_cast<size_t>(rowsPerSecond_ + 100) * historySeconds_ + 1;
  size_t from = first;
  while (!history_.empty() &&
         (history_.size() > keepRows || history_.front().tick + keepTicks < history_.back().tick)) {
    history_.pop_front();
    if (from > 0) from--;
  }
  const std::string now = state();
  if (now != lastState_) changed = 1;
  lastState_ = now;
  if (!changed && from == history_.size()) return std::string();
  return message(history_, from);
}

std::vector<std::shared_ptr<const std::string>> KaArmViewFeed::snapshot() const {
  const int64_t kBulkEveryMs = 1000;
  if (!bulk_ || lastPollMs_ - bulkMadeMs_ >= kBulkEveryMs) {
    bulk_ = std::make_shared<const std::string>(message(history_, 0));
    bulkHasRows_ = !history_.empty();
    bulkLastTick_ = bulkHasRows_ ? history_.back().tick : 0;
    bulkMadeMs_ = lastPollMs_;
  }
  // The rows since the bulk was made (ticks rise along the history).
  size_t from = 0;
  if (bulkHasRows_)
    from = std::upper_bound(history_.begin(), history_.end(), bulkLastTick_,
                            [](uint64_t tick, const Row& r) { return tick < r.tick; }) -
           history_.begin();
  return {bulk_, std::make_shared<const std::string>(message(history_, from))};
}

std::string KaArmViewFeed::message(const std::deque<Row>& rows, size_t first) const {
  std::string out;
  out.reserve(512 + (rows.size() - first) * 160);
  out += "{\"type\":\"frame\",\"ring\":\"";
  out += state();
  out += "\",\"name\":\"";
  for (char c : name_)
    if (c >= 0x20 && c != '"' && c != '\\') out += c;  // the name is ours, but keep the JSON sound
  out += "\",\"rate\":";
  out += std::to_string(reader_ ? reader_->servoRate() : 0);
  char run[40];
  snprintf(run, sizeof(run), "%llx", static_cast<unsigned long long>(reader_ ? reader_->runId() : 0));
  out += ",\"run\":\"";
  out += run;
  out += "\",\"pid\":";
  out += std::to_string(reader_ ? reader_->writerPid() : 0);
  out += ",\"latest\":";
  if (reader_ && haveLatest_) {
    const KaTelemetrySample& s = latest_;
    out += "{\"tick\":" + std::to_string(s.tick) + ",\"time\":";
    number(out, s.time);
    out += ",\"status\":" + std::to_string(s.status) + ",\"missed\":" + std::to_string(s.missed) +
           ",\"recorded\":" + std::to_string(s.recorded) +
           ",\"recordCount\":" + std::to_string(s.recordCount) + ",";
    array(out, "q", s.q, 6);
    out += ',';
    array(out, "dq", s.dq, 6);
    out += ',';
    array(out, "tau", s.tau, 6);
    out += ',';
    array(out, "force", s.force, 6);
    out += ',';
    array(out, "accel", s.accel, 6);
    out += ',';
    const int count = s.userCount <= static_cast<uint32_t>(KA_TELEMETRY_USER_SIGNALS) ? s.userCount : 0;
    array(out, "user", s.user, count);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"names\":[";
  for (size_t i = 0; i < shownNames_.size(); i++) {
    if (i) out += ',';
    out += '"' + shownNames_[i] + '"';  // well-formed names only (KaArmViewNames)
  }
  out += ']';
  out += ",\"rows\":[";
  for (size_t i = first; i < rows.size(); i++) {
    if (i > first) out += ',';
    out += '[';
    out += std::to_string(rows[i].tick);
    const int n = 13 + static_cast<int>(rows[i].userCount);
    for (int k = 0; k < n; k++) {
      out += ',';
      number(out, rows[i].v[k]);
    }
    out += ']';
  }
  out += "]}";
  return out;
}
