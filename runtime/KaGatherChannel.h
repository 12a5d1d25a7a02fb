#ifndef KA_GATHER_CHANNEL_H
#define KA_GATHER_CHANNEL_H

#include "KaGatherLink.h"
#include "KaGatherQueue.h"

class KaChannelWatcher;
class KaRuntimeTexts;

// The servo side of the gather channel: the protocol with the logger
// `gather` (port 5300) and the samples of the recording under way
// (KaGatherQueue).
//
//   start    hands over the start of a recording (action, sample count,
//            file name) and begins collecting its samples
//   offer    keeps this tick's sample while a recording collects
//   serve    once a tick: takes the logger's requests and its end of a
//            recording, and hands over the samples asked for, oldest first
//
// The socket itself is the channels' thread's (KaChannelWatcher): serve()
// takes the messages it has read, in order, and hands it what is to be
// sent, so that a tick makes no system call for the channel. Only start()
// wakes that thread (one system call, at the program's request).
//
// Without a logger (it never came) samples are still collected and nothing
// is sent. Problems are said through the runtime's texts; a send that does
// not go through is reported by the channels' thread as a write error.
// Storage is taken at construction; nothing allocates afterwards and
// nothing blocks. Servo thread only.
class KaGatherChannel {
public:
  // watcher: the channels' thread, whose gather() link is null when the
  // logger never came; not owned, it must outlive this object. servoRate:
  // samples per second of recording.
  KaGatherChannel(KaChannelWatcher& watcher, int servoRate, KaRuntimeTexts& texts);
  ~KaGatherChannel();

  // A recording of seconds (1..KA_GATHER_MAX_SECONDS) into the logger's
  // file name; refused with a message otherwise.
  void start(int seconds, const char* name);
  int offer(float time, const float first[3], const float second[3]) {
    return queue_.offer(time, first, second);
  }
  void serve();

  const KaGatherQueue& queue() const { return queue_; }

  // The most messages taken from, and samples handed over for, the logger
  // in one tick.
  static const int kMessagesPerTick = 8;
  static const int kSamplesPerTick = 8;

private:
  KaGatherChannel(const KaGatherChannel&) = delete;
  KaGatherChannel& operator=(const KaGatherChannel&) = delete;

  int sendRequested(int most);
  void sayRecording();

  int servoRate_;
  KaRuntimeTexts& texts_;
  KaChannelWatcher& watcher_;
  KaGatherLink* link_;  // the watcher's, or null without a logger
  KaGatherQueue queue_;
  int recording_;  // what link_->recording says
};

#endif
