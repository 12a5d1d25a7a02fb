/*
 * Runs the message loop between the console, the control program and the current recording. Each
 * pass takes at most one message from either channel and hands it to the handler for its type, and
 * the loop sleeps only when neither had one. A start message opens a recording and sends the first
 * sample requests; each sample then stores a row and either tops up the requests or ends the
 * recording. Every way of cutting a recording short goes through endRecording(), so a failed save
 * there also reaches the exit status.
 */
#include "KaGatherLogger.h"

#include <stdio.h>

#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaServerSocket.h"
#include "network/KaSocket.h"

namespace {
const int kConsole = 0;
const int kServo = 1;
}  // namespace

KaGatherLogger::KaGatherLogger() {}

// Members go in reverse order of declaration: each reader and writer before
// its socket, the control program's connection, then the console's (owned
// and closed by the server socket).
KaGatherLogger::~KaGatherLogger() = default;

void KaGatherLogger::connect(const KaPortPlan& ports) {
  serverUser_.reset(new KaServerSocket(ports.console()));
  if (serverUser_->flag() != 1) perror("server: can't create serverUser error");
  KaSocket* console = serverUser_->accept();

  clientServo_.reset(new KaSocket(KA_PROTOCOL_HOST, ports.gather()));
  if (clientServo_->flag() != 1) perror("client: can't create error");
  attach(console, clientServo_.get());
}

void KaGatherLogger::attach(KaSocket* console, KaSocket* servo) {
  clientUser_ = console;
  servo_ = servo;
  inUser_.reset(new KaDataInput(clientUser_, KA_MSG_CAPACITY));
  outUser_.reset(new KaDataOutput(clientUser_, KA_MSG_CAPACITY));
  inServo_.reset(new KaDataInput(servo_, KA_MSG_CAPACITY));
  outServo_.reset(new KaDataOutput(servo_, KA_MSG_CAPACITY));

  channels_[kConsole].watch(clientUser_, inUser_.get());
  channels_[kServo].watch(servo_, inServo_.get());
  printf("start: Gather\n");
}

int KaGatherLogger::run(volatile sig_atomic_t* stop, const sigset_t* unblocked) {
  while (!done_) {
    if (*stop) {
      printf("gather: stopped by signal %d\n", static_cast<int>(*stop));
      endRecording("gather was stopped by a signal");
      break;
    }
    int got = 0;
    int n = channels_[kConsole].next();
    if (n >= 0) {
      got = 1;
      handleConsole(n);
    }
    // After the console's exit the recording is already closed, so no further message from the
    // control program is handled.
    if (done_) break;
    n = channels_[kServo].next();
    if (n >= 0) {
      got = 1;
      handleServo(n);
    }
    // A channel stays live while next() still returns complete messages, so samples that arrived
    // before the hangup are stored before the recording is cut short.
    if (!channels_[kServo].live() && recording_.active()) endRecording("the control program has gone");
    if (!channels_[kConsole].live() && !channels_[kServo].live()) {
      printf("gather: neither the control program nor the console can send anything any more; ending\n");
      break;
    }
    if (!got) KaGatherChannel::waitForAny(channels_, 2, unblocked);
  }
  return failed_ ? 1 : 0;
}

void KaGatherLogger::handleConsole(int) {
  if (inUser_->type() != KA_MSG_CONSOLE_ACTION) {
    printf("unknown type\n");
    return;
  }
  int action = 0;
  inUser_->readInt(&action, 1);
  if (action != KA_ACTION_EXIT) {
    printf("unknown action\n");
    return;
  }
  endRecording("the console ended the session");
  done_ = 1;
}

void KaGatherLogger::handleServo(int n) {
  switch (inServo_->type()) {
    case KA_MSG_GATHER_ACTION: {
      int action = 0;
      inServo_->readInt(&action, 1);
      if (action == KA_ACTION_GATHER_START)
        handleStart(n);
      else
        printf("unknown action\n");
      break;
    }
    case KA_MSG_GATHER_SAMPLE:
      handleSample(n);
      break;
    default:
      printf("unknown type\n");
      break;
  }
}

// The recording still running must be saved first, because begin() discards whatever it finds. The
// payload is read in sequence: handleServo() has already taken the action, so the count comes next
// and then the name.
void KaGatherLogger::handleStart(int n) {
  endRecording("a new recording started");
  int count = 0;
  inServo_->readInt(&count, 1);
  // The name is the rest of the payload, up to its zero byte.
  char name[KA_MSG_CAPACITY];
  // The action and the count take 4 bytes each, so a 20-byte payload leaves 12 for the name; a
  // shorter payload gives an empty name instead of a negative length.
  int nameBytes = n - 8 > 0 ? n - 8 : 0;
  if (nameBytes > static_cast<int>(sizeof(name))) nameBytes = sizeof(name);
  inServo_->readChar(name, nameBytes);
  requested_ = answered_ = 0;
  if (recording_.begin(count, name, nameBytes)) requestMore();
}

void KaGatherLogger::handleSample(int n) {
  if (!recording_.active()) {
    printf("error: file not open\n");
    return;
  }
  float values[KA_MSG_CAPACITY / sizeof(float)];
  // The size is checked before reading because values has a fixed length: 24 bytes make 6 floats,
  // while 26 bytes are refused.
  if (n % 4 != 0 || n / 4 > static_cast<int>(sizeof(values) / sizeof(values[0]))) {
    printf("error: a sample of %d bytes is no row of floats; not stored\n", n);
  } else {
    inServo_->readFloat(values, n / 4);
    // Without memory, add() has already dropped the recording, so nothing more is requested;
    // samples still on their way are then reported and ignored by the check at the top.
    if (recording_.add(values, n / 4) == KaGatherRecording::KA_SAMPLE_NO_ROOM) {
      failed_ = 1;
      return;
    }
  }
  // A refused sample counts too, since it used up a request. With 100 requested and 2 refused, the
  // 100th answer finds 98 rows and ends the recording as partial instead of waiting for samples
  // that were never asked for.
  answered_++;
  if (recording_.complete()) {
    if (recording_.save(nullptr))
      sendSaved();
    else
      failed_ = 1;
  } else if (answered_ >= recording_.total()) {
    endRecording("samples of another width were not stored");
  } else {
    requestMore();
  }
}

void KaGatherLogger::requestMore() {
  // For 100 samples the first call sends 64 requests. Each of the next 36 answers lets out one
  // more, and the last 64 answers send none.
  while (requested_ < recording_.total() && requested_ - answered_ < kRequestsAhead) {
    outServo_->flush(KA_MSG_GATHER_SAMPLE);
    requested_++;
  }
}

// Does nothing without an active recording, so callers need not check first. A recording with no
// rows does not count as a failure, because save() returns 1 for it.
void KaGatherLogger::endRecording(const char* reason) {
  if (!recording_.active()) return;
  if (!recording_.save(reason)) failed_ = 1;
}

void KaGatherLogger::sendSaved() {
  int action = KA_ACTION_GATHER_SAVED;
  int packed = outServo_->writeInt(&action, 1);
  if (outServo_->flush(KA_MSG_GATHER_ACTION) != packed) printf("write error\n");
}
