#ifndef KA_GATHER_CHANNEL_H
#define KA_GATHER_CHANNEL_H

#include <memory>

#include "KaGatherQueue.h"

class KaSocket;
class KaDataInput;
class KaDataOutput;
class KaRuntimeTexts;

// The servo side of the gather channel: the protocol with the logger
// `gather` over its connection (port 5300) and the samples of the recording
// under way (KaGatherQueue).
//
//   start    sends the start of a recording (action, sample count, file
//            name) and begins collecting its samples
//   offer    keeps this tick's sample while a recording collects
//   serve    once a tick: reads the logger's requests and its end of a
//            recording, and sends the samples asked for, oldest first
//
// Without a connection (the logger never came) samples are still collected
// and nothing is sent. Problems are said through the runtime's texts.
// Storage is taken at construction; nothing allocates afterwards and
// nothing blocks (a send that does not go through is reported as a write
// error). Servo thread only.
class KaGatherChannel {
public:
  // client: the logger's connection, or null; not owned, it must outlive
  // this object. servoRate: samples per second of recording.
  KaGatherChannel(KaSocket* client, int servoRate, KaRuntimeTexts& texts);
  ~KaGatherChannel();

  // A recording of seconds (1..KA_GATHER_MAX_SECONDS) into the logger's
  // file name; refused with a message otherwise.
  void start(int seconds, const char* name);
  int offer(float time, const float first[3], const float second[3]) {
    return queue_.offer(time, first, second);
  }
  void serve();

  const KaGatherQueue& queue() const { return queue_; }

  // The most messages read from, and samples sent to, the logger in one tick.
  static const int kMessagesPerTick = 8;
  static const int kSamplesPerTick = 8;

private:
  KaGatherChannel(const KaGatherChannel&) = delete;
  KaGatherChannel& operator=(const KaGatherChannel&) = delete;

  int sendRequested(int most);

  int servoRate_;
  KaRuntimeTexts& texts_;
  std::unique_ptr<KaDataInput> in_;
  std::unique_ptr<KaDataOutput> out_;
  KaGatherQueue queue_;
};

#endif
