#ifndef KA_ARMVIEW_FEED_H
#define KA_ARMVIEW_FEED_H

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "KaArmViewNames.h"

#include "runtime/KaTelemetryReader.h"

// What armview tells its pages, made from a telemetry ring.
//
// poll() follows the ring under one name: it waits for a ring to appear,
// reads the ticks published since the last poll, and moves on to the ring
// of the next run when a new control program puts one under the name; the
// last state of an ended run stays on show until then. Each poll that
// found something new yields one JSON message for every page:
//
//   {"type":"frame","ring":STATE,"rate":R,"run":"ID","latest":SAMPLE|null,
//    "names":[NAME,...],"rows":[[tick,time,q1..q6,tau1..tau6,u1..uk],...]}
//
// u1..uk are the program's own signals of that tick (k = its userCount);
// names are theirs, as the ring's header gives them for the newest tick
// ("" for one the program has not named; [A-Za-z_][A-Za-z0-9_]* else).
// STATE is "waiting" (no ring under the name), "running", "silent" (the
// writer stopped publishing: it died or is stopped), or "ended". SAMPLE
// carries every field of the newest tick. rows holds the ticks since the
// last message, thinned to at most rowsPerSecond a second; the newest tick
// is always in it. A number that is not finite is written as null.
//
// snapshot() is what a page gets when it connects: the rows of the last
// historySeconds, in two such messages. The first, the bulk of it, is made
// at most once a second and shared by every page that connects meanwhile
// (so that a crowd of connections cannot make the server hold a copy of
// the history for each); the second carries the rows since and the state
// now. Memory is bounded by (rowsPerSecond + 100) x historySeconds rows
// (armview polls 100 times a second). One thread uses a feed.
class KaArmViewFeed {
public:
  explicit KaArmViewFeed(const std::string& ringName, int rowsPerSecond = 100, int historySeconds = 90);

  // Reads the ring. Returns the message for every page, or an empty string
  // when nothing changed. nowMs is a monotonic clock in milliseconds.
  std::string poll(int64_t nowMs);
  std::vector<std::shared_ptr<const std::string>> snapshot() const;

  const std::string& ringName() const { return name_; }
  const char* state() const;

private:
  struct Row {
    uint64_t tick;
    float v[13 + KA_TELEMETRY_USER_SIGNALS];  // time, q1..q6, tau1..tau6, u1..u8
    uint32_t userCount;
  };
  int attach(int64_t nowMs);
  std::string message(const std::deque<Row>& rows, size_t first) const;

  std::string name_;
  std::unique_ptr<KaTelemetryReader> reader_;
  int rowsPerSecond_;
  int historySeconds_;
  uint64_t next_;  // the next tick to read
  uint64_t lastHead_;
  int64_t headMovedMs_;  // when head last moved
  int64_t lastLookMs_;   // when the name was last looked up
  int silent_;
  KaArmViewNames names_;
  std::vector<std::string> shownNames_;  // the names of the newest sample read
  uint32_t namesSeq_;                    // the namesSeq they belong to
  int namesKnown_;
  mutable std::shared_ptr<const std::string> bulk_;  // the snapshot's first message
  mutable uint64_t bulkLastTick_;                    // the newest row in it
  mutable int bulkHasRows_;
  mutable int64_t bulkMadeMs_;
  int64_t lastPollMs_;
  int haveLatest_;
  KaTelemetrySample latest_;
  std::deque<Row> history_;
  std::string lastState_;
};

#endif
