#ifndef KA_GATHER_CHANNEL_H
#define KA_GATHER_CHANNEL_H

#include <signal.h>

class KaDataInput;
class KaSocket;

// One connection the logger listens on, and the sleep until one of its
// connections has something.
//
// A connection with no socket, or whose peer has gone and left nothing
// complete behind, is no longer live: it can deliver no more messages, and
// waitForAny() stops watching it. The reader and socket are not owned.
class KaGatherChannel {
public:
  KaGatherChannel() = default;

  void watch(KaSocket* socket, KaDataInput* in);
  int live() const { return live_; }
  // The payload size of the next complete message, or -1. Its type and
  // payload are then read from the reader.
  int next();

  // Sleeps until a live channel has something, or a signal of `unblocked`
  // arrives (those signals are expected to be blocked outside this call).
  // A connection holding part of a message would wake the sleep at once
  // again and again, so it is looked at after 1 ms instead, then after 2,
  // 4, ... up to 64 ms while the rest stays away (the rest of a message
  // normally follows within microseconds).
  static void waitForAny(KaGatherChannel* channels, int count, const sigset_t* unblocked);

private:
  KaDataInput* in_ = nullptr;
  int fd_ = -1;
  int live_ = 0;
  int check_ = 0;    // the last wait reported something on it
  int hangup_ = 0;   // ... and that was the peer going away
  int partial_ = 0;  // part of a message has waited for the rest this many looks
};

#endif
