#ifndef KA_ARMVIEW_FEED_H
#define KA_ARMVIEW_FEED_H

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>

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
//    "rows":[[tick,time,q1..q6,tau1..tau6],...]}
//
// STATE is "waiting" (no ring under the name), "running", "silent" (the
// writer stopped publishing: it died or is stopped), or "ended". SAMPLE
// carries every field of the newest tick. rows holds the ticks since the
// last message, thinned to at most rowsPerSecond a second; the newest tick
// is always in it. A number that is not finite is written as null.
//
// snapshot() is the message a page gets when it connects: the same, with
// the rows of the last historySeconds. One thread uses a feed.
class KaArmViewFeed {
public:
  explicit KaArmViewFeed(const std::string& ringName, int rowsPerSecond = 250, int historySeconds = 12);

  // Reads the ring. Returns the message for every page, or an empty string
  // when nothing changed. nowMs is a monotonic clock in milliseconds.
  std::string poll(int64_t nowMs);
  std::string snapshot() const;

  const std::string& ringName() const { return name_; }
  const char* state() const;

private:
  struct Row {
    uint64_t tick;
    float v[14];  // time, q1..q6, tau1..tau6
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
  int haveLatest_;
  KaTelemetrySample latest_;
  std::deque<Row> history_;
  std::string lastState_;
};

#endif
