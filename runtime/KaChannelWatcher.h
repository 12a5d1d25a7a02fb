#ifndef KA_CHANNEL_WATCHER_H
#define KA_CHANNEL_WATCHER_H

#include <pthread.h>

#include <atomic>
#include <memory>

#include "KaGatherLink.h"

class KaSocket;
class KaDataInput;
class KaDataOutput;
class KaRuntimeTexts;

// The runtime's thread for its two channels, so that a tick in which nothing
// arrived makes no system call for them.
//
//   console (5100)  the thread learns that the socket has something (or
//                   that the console has gone) and raises a flag; the servo
//                   thread reads the socket only when it finds the flag
//                   raised (takeUser), clearing it before it reads, so
//                   that a line arriving meanwhile raises it again
//   gather (5300)   the thread does all the socket's work: it hands the
//                   logger's messages to the servo thread in order and
//                   sends what the servo thread handed over for the logger
//                   (KaGatherLink); the servo thread keeps the protocol
//
// The thread sleeps in epoll_wait on both sockets (edge-triggered) and on
// an eventfd that wakes it; while a recording may hand samples over, it
// also looks at least every kLookMs. It runs at the ordinary policy with a
// small stack. Sends never wait: what the socket does not take is reported
// as a write error, as on the servo thread before.
//
// Without its thread (refused by the system), pump() does one pass of the
// thread's work on the caller's thread, and takeUser() always answers 1:
// the channels then cost the servo thread what they did when it polled
// them itself.
class KaChannelWatcher {
public:
  explicit KaChannelWatcher(KaRuntimeTexts& texts);
  ~KaChannelWatcher();  // stop()

  // Watches the accepted sockets (either may be null; not owned: they must
  // outlive stop()). 1 when the thread runs.
  int start(KaSocket* user, KaSocket* gather);
  // Sends what is still handed over for the logger, as far as the socket
  // takes it at once, and ends the thread.
  void stop();
  int running() const { return running_.load(std::memory_order_relaxed); }

  // Servo thread: 1 when the console's socket may hold something not yet
  // read (the flag is then cleared). No system call; a plain load when
  // nothing came.
  int takeUser() {
    if (!running_.load(std::memory_order_relaxed)) return 1;
    if (!userReady_.load(std::memory_order_relaxed)) return 0;
    return userReady_.exchange(0, std::memory_order_acquire);
  }

  // The gather channel's link, or null when the logger never came.
  KaGatherLink* gather() { return gather_ ? &link_ : nullptr; }

  // Any thread: the thread looks at once at what was handed over (one
  // system call; for the start of a recording, not for every tick).
  void wake();
  // Without the thread: one pass of its work on the caller's thread.
  void pump();

  // Any thread: waits at most ms until the thread has taken note of
  // everything that had arrived on either socket before the call (the
  // console's flag raised, the logger's messages handed over) and sent what
  // had been handed over to it. 1 when it has. For tests and benchmarks,
  // which send and then expect the next tick to see it.
  int settle(int ms);

  // The longest a sample handed over waits for the thread while a
  // recording runs.
  static const int kLookMs = 1;

private:
  KaChannelWatcher(const KaChannelWatcher&) = delete;
  KaChannelWatcher& operator=(const KaChannelWatcher&) = delete;

  static void* run(void* self);
  void loop();
  void watch(int fd);
  void unwatch(int fd);
  void readGather();
  void sendOutbound();
  bool lookSoon();

  KaRuntimeTexts& texts_;
  KaGatherLink link_;
  KaSocket* gather_;
  int userFd_;
  int gatherFd_;
  std::unique_ptr<KaDataInput> in_;    // the logger's messages (this thread)
  std::unique_ptr<KaDataOutput> out_;  // to the logger (this thread)
  int gatherMore_;                     // the socket or the reader may still hold messages (this thread)
  int epoll_;
  int wake_;  // eventfd
  std::atomic<int> running_;
  pthread_t thread_;
  std::atomic<int> userReady_;
  std::atomic<int> stopping_;
  std::atomic<unsigned long> settleAsked_;
  std::atomic<unsigned long> settleDone_;
};

#endif
