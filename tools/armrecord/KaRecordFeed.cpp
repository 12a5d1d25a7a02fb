/*
 * A reader thread moves samples from the ring into a fixed-size circular queue, and the consumer
 * empties it with take(). Before a batch is queued, run() stores the names its samples refer to,
 * so names() can answer for a sample already taken. Queue, names, end reason and flags are shared
 * under lock_; once started, the thread alone uses the reader and next_, without the lock. Ending
 * only sets ended_: ticks still queued can be taken before over() turns 1.
 */
#include "KaRecordFeed.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>

namespace {

const int kBatch = 512;         // ticks read per batch at most
const int64_t kStillMs = 1000;  // a head standing this long makes the run suspect
const int64_t kCheckEveryMs = 250;

int64_t nowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void sleepMs(int ms) {
  // Holds for ms below 1000 only, as tv_nsec must stay under one second: 5 ms gives 5000000 ns.
  struct timespec t = {0, ms * 1000000L};
  nanosleep(&t, nullptr);
}

}  // namespace

KaRecordFeed::KaRecordFeed(KaTelemetryReader& reader, uint64_t firstTick)
    : reader_(reader), next_(firstTick), head_(0), count_(0), ended_(0), stopping_(0) {
  // As many ticks again as the ring holds.
  const size_t slots = reader.slotCount() > 1024 ? reader.slotCount() : 1024;
  queue_.resize(slots);
}

KaRecordFeed::~KaRecordFeed() { stop(); }

int KaRecordFeed::start() {
  if (thread_.joinable()) return 1;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    return 0;
  }
  return 1;
}

void KaRecordFeed::stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = 1;
  }
  // Joined with lock_ released: run() needs the lock to see stopping_, and holding it here would
  // deadlock.
  if (thread_.joinable()) thread_.join();
}

void KaRecordFeed::end(const std::string& why) {
  std::lock_guard<std::mutex> hold(lock_);
  // The first reason stands; the wake-up lets a waiting take() return before its time is up.
  if (!ended_) why_ = why;
  ended_ = 1;
  arrived_.notify_all();
}

void KaRecordFeed::learnNames(uint32_t seq) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (names_.count(seq)) return;
  }
  Names n;
  memset(&n, 0, sizeof(n));
  uint32_t now = 0;
  const int count = reader_.names(n.names, &now);
  // A table read under another sequence number belongs to a later renaming. It is stored as -1, so
  // it is not read again and names() reports it.
  n.count = count >= 0 && now == seq ? count : -1;
  // Names become variable and column names: anything but a plain name
  // (which a well-behaved writer never gives) is replaced by its place.
  for (int i = 0; i < n.count; i++) {
    // An empty name is not plain, nor is one with a leading digit: "x1" stays, while "1x" in the
    // third place becomes "signal3".
    int plain = n.names[i][0] != 0;
    for (int k = 0; n.names[i][k]; k++) {
      const char c = n.names[i][k];
      plain &=
          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (k > 0 && c >= '0' && c <= '9');
    }
    if (!plain) snprintf(n.names[i], sizeof(n.names[i]), "signal%d", i + 1);
  }
  std::lock_guard<std::mutex> hold(lock_);
  names_[seq] = n;
}

void KaRecordFeed::run() {
  std::vector<KaTelemetrySample> batch(kBatch);
  const uint64_t slots = reader_.slotCount();
  const uint32_t pid = reader_.writerPid();
  int64_t movedMs = nowMs();
  int64_t checkedMs = movedMs;
  for (;;) {
    size_t room;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_ || ended_) return;
      // Only this thread adds to the queue, so the room can only grow after the lock is released
      // and no untaken tick is overwritten.
      room = queue_.size() - count_;
    }
    const uint64_t head = reader_.head();
    if (!reader_.isOpen()) {
      end(std::string("the ring was dropped: ") + reader_.refusal());
      return;
    }
    if (head > next_) {
      movedMs = nowMs();
      if (room == 0) {
        sleepMs(kLookMs);  // the recording is behind: the ring holds the ticks meanwhile
        continue;
      }
      // Ticks the writer has come round to again are gone.
      if (head - next_ > slots) next_ = head - slots;
      // With 4000 slots, next_ 5000 and head 10000, next_ has moved to 6000; of the 4000 ticks
      // wanted, at most 512 are read in this pass.
      uint64_t want = head - next_;
      if (want > room) want = room;
      if (want > static_cast<uint64_t>(kBatch)) want = kBatch;
      const int n = static_cast<int>(want);
      reader_.readRange(next_, n, batch.data());
      // Done before lock_ is taken below, since learnNames() locks it itself and the mutex is not
      // recursive.
      for (int i = 0; i < n; i++)
        if (batch[i].seq) learnNames(batch[i].namesSeq);
      {
        std::lock_guard<std::mutex> hold(lock_);
        for (int i = 0; i < n; i++) {
          if (!batch[i].seq) continue;  // not copied whole: a gap the recording sees
          queue_[(head_ + count_) % queue_.size()] = batch[i];
          count_++;
        }
        arrived_.notify_all();
      }
      next_ += want;
      if (next_ < head) continue;  // more to catch up with at once
      sleepMs(kLookMs);
      continue;
    }
    // Nothing new.
    if (reader_.state() == KA_TELEMETRY_ENDED) {
      // The final sample comes before the ended state: whatever head shows
      // now is all there is.
      if (reader_.head() > next_) continue;
      char reason[KA_TELEMETRY_REASON_BYTES];
      reader_.stopReason(reason, sizeof(reason));
      end(reason[0] ? std::string("the run ended: ") + reason : std::string("the run ended"));
      return;
    }
    const int64_t now = nowMs();
    if (now - movedMs > kStillMs && now - checkedMs > kCheckEveryMs) {
      checkedMs = now;
      // Signal 0 only tests whether the process exists. EPERM means it does, under another user,
      // so only ESRCH counts as gone; pid 0 would address this program's own process group.
      if (pid != 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        end("the run is gone: its control program ended without ending its ring");
        return;
      }
      if (reader_.replaced()) {
        end("the run stood still and a new run took the ring's name");
        return;
      }
    }
    sleepMs(kLookMs);
  }
}

int KaRecordFeed::take(KaTelemetrySample* out, int max, int ms) {
  std::unique_lock<std::mutex> hold(lock_);
  if (count_ == 0 && !ended_)
    arrived_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return count_ > 0 || ended_; });
  int n = 0;
  while (n < max && count_ > 0) {
    out[n++] = queue_[head_];
    head_ = (head_ + 1) % queue_.size();
    count_--;
  }
  return n;
}

int KaRecordFeed::over() {
  std::lock_guard<std::mutex> hold(lock_);
  return ended_ && count_ == 0;
}

std::string KaRecordFeed::endReason() {
  std::lock_guard<std::mutex> hold(lock_);
  return why_;
}

int KaRecordFeed::names(uint32_t seq, KaRecordNames& out) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = names_.find(seq);
  if (it == names_.end() || it->second.count < 0) return -1;
  // out is a reference to an array, so sizeof covers the whole table.
  memcpy(out, it->second.names, sizeof(out));
  return it->second.count;
}
