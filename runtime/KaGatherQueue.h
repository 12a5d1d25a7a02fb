#ifndef KA_GATHER_QUEUE_H
#define KA_GATHER_QUEUE_H

#include <stddef.h>

#include <vector>

// The samples of one recording on their way to the logger: every sample the
// control program offers is kept, in order, and each request of the logger
// takes the oldest one not yet sent. Nothing is ever overwritten: the buffer
// holds a whole recording of up to `capacity` samples, and a recording
// announced longer than that is refused.
//
// The logger asks for one sample at a time; requests that come while nothing
// is waiting are remembered, so a logger that fell behind (stopped for a
// while) catches up as fast as it asks, and one that asks ahead is served as
// soon as samples exist. Storage is taken once, at construction; no call
// allocates. Used by the servo thread only.
class KaGatherQueue {
public:
  static const int kFloats = 7;  // time, three and three values

  explicit KaGatherQueue(int capacity);  // samples

  int capacity() const { return capacity_; }

  // A new recording of count samples: what is left of the one before
  // (samples and requests) is forgotten. 1, or 0 when count is outside
  // 1..capacity (then nothing changes).
  int start(int count);

  // Stores the sample as the next of the recording: 1 when stored, 0 when no
  // recording is collecting (none started, or every sample of it stored).
  int offer(float time, const float first[3], const float second[3]);

  void request() { requests_++; }  // the logger asked for the next sample

  // The oldest stored sample not yet sent, if the logger has asked for one;
  // null otherwise. sent() takes it off (it went out, or failed to).
  const float* next() const { return waiting() ? &rows_[static_cast<size_t>(sent_) * kFloats] : nullptr; }
  void sent();
  bool waiting() const { return requests_ > 0 && sent_ < stored_; }  // next() has a sample

  // The logger's end of a recording. It belongs to the present recording when
  // that has stored every sample or none runs: the state goes back to idle.
  // An end that arrives after a new start belongs to the one before and
  // changes nothing. 1 when it went back to idle.
  int saved();

  int count() const { return count_; }  // samples of this recording; 0 when idle
  int stored() const { return stored_; }
  int sentCount() const { return sent_; }
  int backlog() const { return stored_ - sent_; }  // stored, not yet sent
  int requests() const { return requests_; }       // asked for, not yet answered
  bool collecting() const { return stored_ < count_; }

private:
  void clear();

  int capacity_;
  std::vector<float> rows_;
  int count_;
  int stored_;
  int sent_;
  int requests_;
};

#endif
