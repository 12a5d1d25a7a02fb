#ifndef KA_SPSC_RING_H
#define KA_SPSC_RING_H

#include <stddef.h>

#include <atomic>
#include <vector>

// A bounded queue between exactly one producer thread and one consumer
// thread, for records handed between the servo thread and a helper thread.
// Storage is taken at construction; no call allocates, locks or makes a
// system call, so either end may be the servo thread.
//
// Producer: claim() gives the next free slot (null when the queue is full),
// the producer fills it and publish() hands it over. Consumer: front() gives
// the oldest record handed over (null when there is none), pop() gives its
// slot back. A record is seen whole: publish() and pop() order the slot's
// contents with the indexes.
template <class T>
class KaSpscRing {
public:
  explicit KaSpscRing(size_t capacity) : slots_(capacity > 0 ? capacity : 1), head_(0), tail_(0) {}

  size_t capacity() const { return slots_.size(); }

  // Producer only.
  T* claim() {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= slots_.size()) return nullptr;
    return &slots_[head % slots_.size()];
  }
  void publish() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  // Free slots, as the producer sees them (the consumer may free more).
  size_t room() const {
    return slots_.size() - (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
  }

  // Consumer only.
  const T* front() const {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (head_.load(std::memory_order_acquire) == tail) return nullptr;
    return &slots_[tail % slots_.size()];
  }
  void pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Either side: nothing handed over and not yet taken.
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

private:
  KaSpscRing(const KaSpscRing&) = delete;
  KaSpscRing& operator=(const KaSpscRing&) = delete;

  std::vector<T> slots_;
  // Apart, so that the two ends do not share a cache line.
  alignas(64) std::atomic<size_t> head_;  // next slot to publish (producer)
  alignas(64) std::atomic<size_t> tail_;  // next slot to take (consumer)
};

#endif
