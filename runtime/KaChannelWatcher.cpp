#include "KaChannelWatcher.h"

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "KaRuntimeTexts.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaSocket.h"
#include "platform/KaRealtime.h"

namespace {

// Messages taken from the logger in one look before the others get a turn;
// what is left is taken at the next look, kLookMs later.
const int kReadsPerLook = 64;

const uint32_t kHangUp = EPOLLHUP | EPOLLRDHUP | EPOLLERR;

long long monotonicNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

}  // namespace

KaChannelWatcher::KaChannelWatcher(KaRuntimeTexts& texts)
    : texts_(texts),
      gather_(nullptr),
      userFd_(-1),
      gatherFd_(-1),
      gatherMore_(0),
      epoll_(-1),
      wake_(-1),
      running_(0),
      thread_(),
      userReady_(0),
      stopping_(0),
      settleAsked_(0),
      settleDone_(0) {}

KaChannelWatcher::~KaChannelWatcher() {
  stop();
  if (epoll_ >= 0) close(epoll_);
  if (wake_ >= 0) close(wake_);
}

int KaChannelWatcher::start(KaSocket* user, KaSocket* gather) {
  if (running_) return 1;
  userFd_ = user ? user->socketFD() : -1;
  gather_ = gather;
  gatherFd_ = gather ? gather->socketFD() : -1;
  if (gather_) {
    in_.reset(new KaDataInput(gather_, KA_MSG_CAPACITY));
    out_.reset(new KaDataOutput(gather_, KA_MSG_CAPACITY));
  }
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || wake_ < 0) {
    perror("InitManipulator: the channels' watcher: epoll_create1() or eventfd()");
    return 0;
  }
  struct epoll_event e;
  memset(&e, 0, sizeof(e));
  e.events = EPOLLIN;
  e.data.fd = wake_;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e) < 0) {
    perror("InitManipulator: the channels' watcher: epoll_ctl()");
    return 0;
  }
  watch(userFd_);
  watch(gatherFd_);
  stopping_.store(0);
  // An ordinary thread with a small stack, like the texts' writer: it must
  // never take the servo thread's real-time priority.
  const int ok = kaStartHelperThread(&thread_, run, this);
  if (!ok) perror("InitManipulator: the channels' watcher: no thread; the servo thread polls the channels");
  running_.store(ok);
  return ok;
}

void KaChannelWatcher::watch(int fd) {
  if (fd < 0) return;
  struct epoll_event e;
  memset(&e, 0, sizeof(e));
  // Edge-triggered: one wake-up for each arrival, none for what is already
  // known to be there.
  e.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  e.data.fd = fd;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) < 0)
    perror("InitManipulator: the channels' watcher: epoll_ctl()");
}

void KaChannelWatcher::unwatch(int fd) {
  if (fd >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void KaChannelWatcher::stop() {
  if (!running_) return;
  stopping_.store(1);
  wake();
  pthread_join(thread_, nullptr);
  running_.store(0);
}

void KaChannelWatcher::wake() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  if (write(wake_, &one, sizeof(one)) < 0 && errno != EAGAIN) perror("KaChannelWatcher: wake()");
}

void KaChannelWatcher::pump() {
  if (!gather_) return;
  readGather();
  sendOutbound();
}

int KaChannelWatcher::settle(int ms) {
  if (!running_) return 1;
  const unsigned long want = settleAsked_.fetch_add(1) + 1;
  wake();
  const long long until = monotonicNs() + ms * 1000000LL;
  while (settleDone_.load(std::memory_order_acquire) < want) {
    if (monotonicNs() >= until) return 0;
    struct timespec t = {0, 20000};
    nanosleep(&t, nullptr);
  }
  return 1;
}

void* KaChannelWatcher::run(void* self) {
  static_cast<KaChannelWatcher*>(self)->loop();
  return nullptr;
}

// While a recording runs the servo thread hands samples over at any tick
// without waking this thread (that would be a system call a tick), so it
// looks for them every kLookMs; otherwise it sleeps until a socket or
// wake() has something.
bool KaChannelWatcher::lookSoon() {
  return gatherMore_ || link_.recording.load(std::memory_order_acquire) || !link_.outbound.empty();
}

void KaChannelWatcher::loop() {
  struct epoll_event events[4];
  for (;;) {
    const int n = epoll_wait(epoll_, events, 4, lookSoon() ? kLookMs : -1);
    int fromGather = 0;
    for (int i = 0; i < n; i++) {
      const int fd = events[i].data.fd;
      const uint32_t what = events[i].events;
      if (fd == wake_) {
        uint64_t count;
        if (read(wake_, &count, sizeof(count)) < 0 && errno != EAGAIN) perror("KaChannelWatcher: read()");
      } else if (fd == userFd_) {
        // A console that went away raises the flag too: the servo thread
        // reads what it sent before it went, then its end.
        userReady_.store(1, std::memory_order_release);
        if (what & kHangUp) unwatch(userFd_);
      } else if (fd == gatherFd_) {
        fromGather = 1;
        if (what & kHangUp) unwatch(gatherFd_);
      }
    }
    const unsigned long asked = settleAsked_.load(std::memory_order_acquire);
    const bool settling = asked != settleDone_.load(std::memory_order_relaxed);
    if (settling) {
      if (userFd_ >= 0) {
        struct pollfd p = {userFd_, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0) userReady_.store(1, std::memory_order_release);
      }
      fromGather = 1;
    }
    if (gather_ && (fromGather || gatherMore_)) readGather();
    // A settle is answered once all that had come is handed over, as far
    // as the link has room.
    for (int i = 0; settling && gather_ && gatherMore_ && link_.inbound.room() > 0 && i < 64; i++)
      readGather();
    if (gather_) sendOutbound();
    if (settling) settleDone_.store(asked, std::memory_order_release);
    if (stopping_.load()) {
      if (gather_) sendOutbound();
      return;
    }
  }
}

// Hands every whole message the logger sent to the servo thread, in order,
// as far as the link has room (the servo thread takes at most 8 a tick).
void KaChannelWatcher::readGather() {
  for (int i = 0; i < kReadsPerLook; i++) {
    KaGatherLink::Inbound* slot = link_.inbound.claim();
    if (!slot) {
      gatherMore_ = 1;
      return;
    }
    const int n = in_->ready();
    if (n >= 0) {
      slot->type = in_->type();
      slot->action = 0;
      if (slot->type == KA_MSG_GATHER_ACTION) in_->readInt(&slot->action, 1);
      link_.inbound.publish();
      continue;
    }
    // Edge-triggered: the socket is read until it is dry, or looked at
    // again soon.
    if (!in_->pending()) {
      gatherMore_ = 0;
      return;
    }
  }
  gatherMore_ = 1;
}

void KaChannelWatcher::sendOutbound() {
  while (const KaGatherLink::Outbound* r = link_.outbound.front()) {
    if (r->kind == KaGatherLink::Outbound::SAMPLE) {
      const int packed = out_->writeFloat(r->row, 7);
      if (out_->flush(KA_MSG_GATHER_SAMPLE) != packed) texts_.say("HandleGatherMessage:write error\n");
    } else {
      int action = KA_ACTION_GATHER_START;
      int count = r->count;
      int packed = out_->writeInt(&action, 1);
      packed += out_->writeInt(&count, 1);
      packed += out_->writeChar(r->name, r->nameBytes);
      if (out_->flush(KA_MSG_GATHER_ACTION) != packed) texts_.say("error: GatherStart(): write error\n");
    }
    link_.outbound.pop();
  }
}
