#include "KaGatherChannel.h"

#include <string.h>

#include "KaChannelWatcher.h"
#include "KaRuntimeTexts.h"
#include "network/KaProtocol.h"
#include "runtime/arm3.h"

static_assert(sizeof(KaGatherLink::Outbound::row) == KaGatherQueue::kFloats * sizeof(float),
              "a sample handed over is a row of the queue");

KaGatherChannel::KaGatherChannel(KaChannelWatcher& watcher, int servoRate, KaRuntimeTexts& texts)
    : servoRate_(servoRate),
      texts_(texts),
      watcher_(watcher),
      link_(watcher.gather()),
      queue_(servoRate * KA_GATHER_MAX_SECONDS),
      recording_(0) {}

KaGatherChannel::~KaGatherChannel() = default;

void KaGatherChannel::start(int seconds, const char* name) {
  if (seconds < 1 || seconds > KA_GATHER_MAX_SECONDS) {
    texts_.say("error: GatherStart(): invalid gather duration(%d)\n", seconds);
    texts_.say("error: %d<= duration <= %d\n", 1, KA_GATHER_MAX_SECONDS);
    return;
  }
  int count = seconds * servoRate_;
  if (count > queue_.capacity()) {
    texts_.say("error: GatherStart(): %d samples do not fit the gather buffer of %d; nothing recorded\n",
               count, queue_.capacity());
    return;
  }
  // Handed over behind the samples of the recording before, if any are
  // still on their way: the logger sees them in the order they were decided.
  KaGatherLink::Outbound* r = link_ ? link_->outbound.claim() : nullptr;
  if (r) {
    r->kind = KaGatherLink::Outbound::START;
    r->count = count;
    const size_t bytes = strlen(name) + 1;
    if (bytes <= sizeof(r->name)) {
      memcpy(r->name, name, bytes);
      r->nameBytes = static_cast<int>(bytes);
    } else {
      // More than a message holds: its send is refused, as any such message.
      memcpy(r->name, name, sizeof(r->name));
      r->nameBytes = static_cast<int>(sizeof(r->name));
    }
    link_->outbound.publish();
  } else {
    texts_.say("error: GatherStart(): write error\n");
  }
  queue_.start(count);
  sayRecording();
  if (r) watcher_.wake();
}

void KaGatherChannel::serve() {
  if (!link_) return;
  // Taking a message costs no system call: every message the channels'
  // thread has read is taken, up to the bound, and the samples asked for go
  // out up to theirs, so a logger that fell behind drains its backlog a few
  // samples a tick.
  int sentThisTick = 0;
  for (int m = 0; m < kMessagesPerTick && sentThisTick < kSamplesPerTick; m++) {
    const KaGatherLink::Inbound* message = link_->inbound.front();
    if (!message) break;
    const int type = message->type;
    const int action = message->action;
    link_->inbound.pop();
    switch (type) {
      case KA_MSG_GATHER_ACTION:
        if (action == KA_ACTION_GATHER_SAVED) {
          // An end that reaches us after a new recording has started belongs
          // to the one before (the queue keeps the new one).
          queue_.saved();
          texts_.say("gather done!\n");
        } else {
          texts_.say("unknown action\n");
        }
        break;
      case KA_MSG_GATHER_SAMPLE:
        queue_.request();
        break;
      default:
        texts_.say("unknown type\n");
        break;
    }
    sentThisTick += sendRequested(kSamplesPerTick - sentThisTick);
  }
  // Requests made ahead are answered as their samples come.
  if (queue_.waiting()) sendRequested(kSamplesPerTick - sentThisTick);
  sayRecording();
}

// Hands over what the logger has asked for, at most `most` samples; what
// the link has no room for waits in the queue.
int KaGatherChannel::sendRequested(int most) {
  int sent = 0;
  for (; sent < most; sent++) {
    const float* row = queue_.next();
    if (!row || link_->outbound.room() <= static_cast<size_t>(KaGatherLink::kStartSlots)) break;
    KaGatherLink::Outbound* r = link_->outbound.claim();
    r->kind = KaGatherLink::Outbound::SAMPLE;
    memcpy(r->row, row, sizeof(r->row));
    link_->outbound.publish();
    queue_.sent();
  }
  return sent;
}

// Tells the channels' thread whether samples may come at any tick.
void KaGatherChannel::sayRecording() {
  const int now = queue_.count() != 0;
  if (now == recording_ || !link_) return;
  recording_ = now;
  link_->recording.store(now, std::memory_order_release);
}
