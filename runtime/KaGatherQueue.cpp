/*
 * Keeps one recording in a flat buffer by moving counters, not rows: offer() fills at stored_,
 * sent() advances sent_, and 0 <= sent_ <= stored_ <= count_ <= capacity_ holds throughout.
 */
#include "KaGatherQueue.h"

#include <stddef.h>

KaGatherQueue::KaGatherQueue(int capacity)
    : capacity_(capacity > 0 ? capacity : 0),
      rows_(static_cast<size_t>(capacity_) * kFloats),
      count_(0),
      stored_(0),
      sent_(0),
      requests_(0) {}

void KaGatherQueue::clear() {
  count_ = 0;
  stored_ = 0;
  sent_ = 0;
  requests_ = 0;
}

int KaGatherQueue::start(int count) {
  if (count < 1 || count > capacity_) return 0;
  clear();
  count_ = count;
  return 1;
}

int KaGatherQueue::offer(float time, const float first[3], const float second[3]) {
  if (stored_ >= count_) return 0;
  float* row = &rows_[static_cast<size_t>(stored_) * kFloats];
  row[0] = time;
  row[1] = first[0];
  row[2] = first[1];
  row[3] = first[2];
  row[4] = second[0];
  row[5] = second[1];
  row[6] = second[2];
  stored_++;
  return 1;
}

void KaGatherQueue::sent() {
  if (requests_ <= 0 || sent_ >= stored_) return;
  sent_++;
  requests_--;
}

int KaGatherQueue::saved() {
  // With count_ 500 and stored_ 120 nothing changes; at 500 stored, unsent rows and open requests
  // are dropped too.
  if (count_ != 0 && stored_ < count_) return 0;
  clear();
  return 1;
}
