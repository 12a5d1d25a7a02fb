#ifndef KA_RECORD_FEED_H
#define KA_RECORD_FEED_H

#include <stdint.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KaRecordSink.h"
#include "runtime/KaTelemetryReader.h"

// Copies a run's ticks out of its telemetry ring, from a thread of its own,
// into a queue that the recording takes them from: the disk may stall the
// recording for a while without the ring's ticks being lost meanwhile (the
// ring holds four seconds, the queue as many more).
//
// The thread never polls the ring in a tight loop: it looks at the ring's
// head, reads in one batch every tick published since, and sleeps kLookMs
// before it looks again. A tick it could not copy whole (the writer came
// round the ring first: the thread was starved for longer than the ring
// holds) is simply not handed on; the recording sees the tick numbers jump
// and records the gap.
//
// The run is over when its ring has ended and every tick is handed on, when
// its writer is gone (head stands still and the process no longer exists),
// when a new run has put its ring under the name while this one stood still,
// or when the ring was dropped (it shrank under the reader). endReason()
// says which.
class KaRecordFeed {
public:
  static const int kLookMs = 5;

  // reader: an open ring, used by the feed's thread only from start() to
  // stop(). Ticks from firstTick on are handed on.
  KaRecordFeed(KaTelemetryReader& reader, uint64_t firstTick);
  ~KaRecordFeed();  // stop()

  int start();  // 1 when the thread runs
  void stop();

  // Takes up to max ticks, in order, waiting at most ms for the first: the
  // number taken (0 when none came).
  int take(KaTelemetrySample* out, int max, int ms);
  // 1 once the run is over and every tick of it was taken.
  int over();
  std::string endReason();
  // The names of the program's signals for a sample's namesSeq: their count,
  // or -1 when they were changed again before the feed could copy them.
  int names(uint32_t seq, KaRecordNames& out);

private:
  KaRecordFeed(const KaRecordFeed&) = delete;
  KaRecordFeed& operator=(const KaRecordFeed&) = delete;

  struct Names {
    int count;
    KaRecordNames names;
  };
  void run();
  void end(const std::string& why);
  void learnNames(uint32_t seq);

  KaTelemetryReader& reader_;
  uint64_t next_;
  std::vector<KaTelemetrySample> queue_;
  size_t head_;   // next to take
  size_t count_;  // queued
  std::map<uint32_t, Names> names_;
  int ended_;
  std::string why_;
  int stopping_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::thread thread_;
};

#endif
