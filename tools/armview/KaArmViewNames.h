#ifndef KA_ARMVIEW_NAMES_H
#define KA_ARMVIEW_NAMES_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "runtime/KaTelemetryLayout.h"

class KaTelemetryReader;

// The names of the program's own signals, read from the header of the ring
// that a KaTelemetryReader has mapped.
//
// The names are read with pread() from a descriptor of their own, never
// through a mapping: an object that shrinks under the reader makes a read
// come up short instead of faulting. open() ties the descriptor to the
// reader's ring (a regular object, the same run and writer, and the name
// still leading to the reader's object after it was opened), so a ring put
// under the name later is never taken for the one being read.
//
// names(seq) hands out the names that belong to samples published with
// namesSeq `seq`: they are copied between two equal even loads of the
// header's namesSeq, and only when that count is `seq`. Names that are not
// [A-Za-z_][A-Za-z0-9_]* are given as "" (the page numbers such a signal).
// One thread uses it.
class KaArmViewNames {
public:
  KaArmViewNames();
  ~KaArmViewNames();  // close()

  int open(const char* name, const KaTelemetryReader& reader);
  void close();
  int isOpen() const { return fd_ >= 0; }

  // 1 when `out` holds the names of samples stamped `seq` (at most
  // KA_TELEMETRY_USER_SIGNALS of them), 0 when they cannot be read now (being
  // changed, changed since, or the object is gone); `out` is left alone then.
  int names(uint32_t seq, std::vector<std::string>& out);

private:
  KaArmViewNames(const KaArmViewNames&) = delete;
  KaArmViewNames& operator=(const KaArmViewNames&) = delete;

  int fd_;
};

#endif
