/*
 * Tracks whether a connection can still deliver messages and decides when it is worth looking at
 * again. waitForAny() records what the poll saw, and the following next() combines that with what
 * the reader holds to update the partial count or end the channel.
 */
#include "KaGatherChannel.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>

#include "network/KaDataInput.h"
#include "network/KaSocket.h"

void KaGatherChannel::watch(KaSocket* socket, KaDataInput* in) {
  in_ = in;
  fd_ = socket ? socket->socketFD() : -1;
  live_ = socket && in && socket->flag() == 1 && fd_ >= 0;
  check_ = hangup_ = partial_ = 0;
}

int KaGatherChannel::next() {
  if (!live_) return -1;
  int n = in_->ready();
  if (check_) {
    check_ = 0;
    if (n >= 0)
      partial_ = 0;
    else if (hangup_)
      live_ = 0;
    else
      partial_ = in_->Peek() > 0 ? partial_ + 1 : 0;
  }
  return n;
}

void KaGatherChannel::waitForAny(KaGatherChannel* channels, int count, const sigset_t* unblocked) {
  struct pollfd fds[2];
  if (count > 2) count = 2;
  int timeoutMs = -1;
  for (int i = 0; i < count; i++) {
    const KaGatherChannel& c = channels[i];
    // poll() ignores a negative descriptor and leaves its revents at 0, so a dead channel keeps
    // its slot without waking the sleep.
    fds[i].fd = c.live_ ? c.fd_ : -1;
    fds[i].events = POLLRDHUP;
    fds[i].revents = 0;
    if (c.partial_) {
      // The first look waits 1 << 0 = 1 ms, the third 4 ms, the seventh and later 64 ms.
      int wait = c.partial_ > 7 ? 64 : 1 << (c.partial_ - 1);
      if (timeoutMs < 0 || wait < timeoutMs) timeoutMs = wait;
    } else {
      fds[i].events |= POLLIN;
    }
  }
  struct timespec timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  if (::ppoll(fds, count, timeoutMs < 0 ? nullptr : &timeout, unblocked) < 0 && errno != EINTR)
    perror("gather: poll() error");
  for (int i = 0; i < count; i++) {
    KaGatherChannel& c = channels[i];
    if (!c.live_) continue;
    c.hangup_ = (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    c.check_ = c.partial_ || fds[i].revents != 0;
  }
}
