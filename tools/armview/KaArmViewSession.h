#ifndef KA_ARMVIEW_SESSION_H
#define KA_ARMVIEW_SESSION_H

#include <stdint.h>

// What the server needs of each of its connections (an HTTP connection or
// a page's WebSocket) to make room for a new one when every slot is taken.
class KaArmViewSession {
public:
  KaArmViewSession() : evicted_(0) {}
  virtual ~KaArmViewSession() {}

  // Closes the connection now (the session ends as its pending operations
  // fail); marks it evicted.
  void evict() {
    if (evicted_) return;
    evicted_ = 1;
    closeNow();
  }
  int evicted() const { return evicted_; }

  // 1 for a page's WebSocket, 0 for an HTTP connection.
  virtual int isPage() const = 0;
  // How long the peer has left data of ours unread (ms; 0 when it takes
  // everything it is sent). nowMs: a monotonic clock in milliseconds.
  virtual int64_t stalledMs(int64_t nowMs) const = 0;

protected:
  virtual void closeNow() = 0;

private:
  int evicted_;
};

#endif
