#ifndef KA_ARMVIEW_NAMES_H
#define KA_ARMVIEW_NAMES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/KaTelemetryLayout.h"

class KaTelemetryReader;

// The names of the program's own signals as the page shows them, read
// through the KaTelemetryReader of the ring (which reads its own object,
// never through a mapping: a ring that shrinks gives a short read, not a
// fault). open() refuses a reader whose name already leads to another ring.
//
// names(seq) hands out the names that belong to samples published with
// namesSeq `seq`: they are copied between two equal even loads of the
// header's namesSeq, and only when that count is `seq`. Names that are not
// [A-Za-z_][A-Za-z0-9_]* are given as "" (the page numbers such a signal).
// One thread uses it.
class KaArmViewNames {
public:
  KaArmViewNames();

  // The reader must outlive its use here (or close() first).
  int open(const char* name, KaTelemetryReader& reader);
  void close();
  int isOpen() const { return reader_ != nullptr; }

  // 1 when `out` holds the names of samples stamped `seq` (at most
  // KA_TELEMETRY_USER_SIGNALS of them), 0 when they cannot be read now (being
  // changed, changed since, or the object is gone); `out` is left alone then.
  int names(uint32_t seq, std::vector<std::string>& out);

private:
  KaArmViewNames(const KaArmViewNames&) = delete;
  KaArmViewNames& operator=(const KaArmViewNames&) = delete;

  KaTelemetryReader* reader_;
};

#endif
