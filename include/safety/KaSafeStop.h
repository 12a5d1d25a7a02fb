#ifndef KA_SAFE_STOP_H
#define KA_SAFE_STOP_H

class KaIPBoardIntf;
class KaPortBus;

// The port writes that take every torque off the arm and its power away,
// prepared while the program is healthy so that a dying program can make them
// without the arm interface.
//
// capture() runs the arm interface's own power-off and a zero torque on every
// joint once, with a recording bus in front of the bus in use, and keeps
// every port write in order (the arm is not yet powered then, so the writes
// change nothing). apply() replays them on the same bus: it calls nothing but
// the bus's writes, allocates nothing, takes no lock and prints nothing, so a
// signal handler may call it. An arm interface that reaches its hardware
// without ports (a test's) leaves nothing to replay.
class KaSafeStop {
public:
  KaSafeStop() : writes_(), count_(0), bus_(nullptr) {}

  // 1 when every write was kept; 0 when the arm interface made more writes
  // than fit (the first ones are kept).
  int capture(KaIPBoardIntf& arm);
  void apply() const;  // async-signal-safe
  void clear() { count_ = 0, bus_ = nullptr; }

  static const int kCapacity = 64;
  // The zero torques of a stop: every arm joint and a gripper entry, with
  // room to spare.
  static const int kZeroTorques = 8;

private:
  struct Write {
    unsigned short port;
    unsigned short value;
    int wide;  // 1: a 16-bit write
  };
  Write writes_[kCapacity];
  int count_;
  KaPortBus* bus_;
  friend class KaSafeStopRecorder;
};

#endif
