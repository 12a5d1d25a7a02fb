#ifndef KA_RUNTIME_TEXTS_H
#define KA_RUNTIME_TEXTS_H

#include <pthread.h>
#include <stdarg.h>

#include <atomic>

// The runtime's texts on their way to standard output without the servo
// thread ever waiting for it.
//
// say() formats a text into a free slot of a fixed ring and returns: it never
// writes, never allocates, never blocks, and any thread may call it (the servo
// thread, the stall watchdog). A writer thread of its own takes the texts in
// the order they were said and writes them to the descriptor, waiting for
// room first with poll(), so a standard output that nobody reads (a full pipe,
// a terminal stopped with Ctrl-S) holds up only the writer. When the ring is
// full a text is counted and dropped; the writer says how many were dropped
// once it can write again. A text longer than a slot is cut.
//
// flush(ms) waits (at most ms) until every text said so far is written: for
// the end of a run and for tests. stop() flushes for at most ms and ends the
// writer; texts said after stop() are written at once by the caller.
class KaRuntimeTexts {
public:
  explicit KaRuntimeTexts(int fd = 1);
  ~KaRuntimeTexts();

  int start();  // 1 when the writer runs
  void stop(int ms);

  void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vsay(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  int flush(int ms);  // 1 when everything said was written
  long dropped() const { return dropped_.load(std::memory_order_relaxed); }

  static const int kSlots = 256;
  // A whole console line (up to 1019 characters) with the program's words
  // around it fits one slot.
  static const int kTextBytes = 1100;

private:
  KaRuntimeTexts(const KaRuntimeTexts&) = delete;
  KaRuntimeTexts& operator=(const KaRuntimeTexts&) = delete;

  struct Slot {
    std::atomic<unsigned long> sequence;
    int length;
    char text[kTextBytes];
  };

  static void* run(void* self);
  void writeOut();
  int writeAll(const char* text, int length);  // 0 when it gave up

  int fd_;
  Slot slots_[kSlots];
  std::atomic<unsigned long> head_;  // next slot to fill
  std::atomic<unsigned long> tail_;  // next slot to write (the writer only)
  std::atomic<long> dropped_;
  long droppedTold_;
  std::atomic<int> stopping_;
  std::atomic<long long> drainUntilNs_;
  std::atomic<int> running_;
  pthread_t thread_;
};

#endif
