#include "KaGatherChannel.h"

#include <string.h>

#include "KaRuntimeTexts.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "runtime/arm3.h"

KaGatherChannel::KaGatherChannel(KaSocket* client, int servoRate, KaRuntimeTexts& texts)
    : servoRate_(servoRate), texts_(texts), queue_(servoRate * KA_GATHER_MAX_SECONDS) {
  if (client) {
    in_.reset(new KaDataInput(client, KA_MSG_CAPACITY));
    out_.reset(new KaDataOutput(client, KA_MSG_CAPACITY));
  }
}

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
  int sent = -1;
  int packed = 0;
  if (out_) {
    int action = KA_ACTION_GATHER_START;
    packed += out_->writeInt(&action, 1);
    packed += out_->writeInt(&count, 1);
    packed += out_->writeChar(name, static_cast<int>(strlen(name)) + 1);
    sent = out_->flush(KA_MSG_GATHER_ACTION);
  }
  if (sent != packed) texts_.say("error: GatherStart(): write error\n");
  queue_.start(count);
}

void KaGatherChannel::serve() {
  if (!in_) return;
  // One message a tick while the logger keeps up (each poll is a system
  // call); more, up to the bound, while samples wait for requests, so a
  // logger that fell behind drains its backlog a few samples a tick.
  int sentThisTick = 0;
  for (int m = 0; m < kMessagesPerTick && in_->ready() >= 0; m++) {
    int action = 0;
    switch (in_->type()) {
      case KA_MSG_GATHER_ACTION:
        in_->readInt(&action, 1);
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
    if (queue_.backlog() == 0 || sentThisTick >= kSamplesPerTick) return;
  }
  // Requests made ahead are answered as their samples come.
  if (queue_.waiting()) sendRequested(kSamplesPerTick - sentThisTick);
}

// Sends what the logger has asked for, at most `most` samples.
int KaGatherChannel::sendRequested(int most) {
  int sent = 0;
  for (; sent < most; sent++) {
    const float* row = queue_.next();
    if (!row) break;
    int packed = out_->writeFloat(row, KaGatherQueue::kFloats);
    if (out_->flush(KA_MSG_GATHER_SAMPLE) != packed) texts_.say("HandleGatherMessage:write error\n");
    queue_.sent();
  }
  return sent;
}
