#ifndef KA_GATHER_LINK_H
#define KA_GATHER_LINK_H

#include <atomic>

#include "KaSpscRing.h"
#include "network/KaProtocol.h"

// What the servo thread and the channels' thread (KaChannelWatcher) hand
// each other about the gather channel, so that the servo thread never
// touches the logger's socket: the messages the logger sent, in order, and
// what is to go out to it, in order. The protocol itself (which sample a
// request takes, the end of a recording) stays on the servo thread
// (KaGatherChannel); the channels' thread only reads and writes the socket.
struct KaGatherLink {
  // One message from the logger: its type, and for an action its code (0
  // when the message held none).
  struct Inbound {
    int type;
    int action;
  };

  // One message for the logger, as the servo thread decided it.
  struct Outbound {
    enum Kind { SAMPLE, START };
    int kind;
    float row[7];   // SAMPLE: time, three and three values
    int count;      // START: samples in the recording
    int nameBytes;  // START: bytes of the name to send, its zero included
    // START: the file name. A name longer than a message holds is kept cut,
    // with nameBytes past the message's room, so that its send is refused
    // as the writer refuses any message too long.
    char name[KA_MSG_CAPACITY + 1];
  };

  static const int kInboundSlots = 256;
  // Headroom the samples leave for the start of a recording.
  static const int kStartSlots = 8;
  static const int kOutboundSlots = 256 + kStartSlots;

  KaGatherLink() : inbound(kInboundSlots), outbound(kOutboundSlots), recording(0) {}

  KaSpscRing<Inbound> inbound;    // channels' thread -> servo thread
  KaSpscRing<Outbound> outbound;  // servo thread -> channels' thread
  // 1 while a recording has been started and not yet saved by the logger:
  // samples may be handed over at any tick, and the channels' thread looks
  // for them at least once a millisecond. Written by the servo thread.
  std::atomic<int> recording;
};

#endif
