#ifndef KA_RECORD_SINK_H
#define KA_RECORD_SINK_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/KaTelemetryLayout.h"

// The run a recording comes from.
struct KaRecordRun {
  std::string ring;  // the ring's shared-memory name
  uint64_t runId;
  uint32_t rate;  // ticks per second
  uint32_t writerPid;
};

// A missing stretch of ticks: the first tick missing and how many.
typedef std::pair<uint64_t, uint64_t> KaRecordGap;

// The program's own signals' names in force for a sample.
typedef char KaRecordNames[KA_TELEMETRY_USER_SIGNALS][KA_TELEMETRY_NAME_BYTES];

// Where a recording's ticks go: a file that appears under its name only once
// it is whole (written under a temporary name and renamed into place), or
// not at all. Results are 1 or 0; after a 0, error() says why.
class KaRecordSink {
public:
  virtual ~KaRecordSink() {}
  virtual int begin(const KaRecordRun& run) = 0;
  // One tick, with the names of the program's signals in force for it
  // (count of them; 0 when unnamed).
  virtual int add(const KaTelemetrySample& s, const KaRecordNames& names, int count) = 0;
  // Puts the file in place: 1 when it is whole under its name.
  virtual int finish(const std::vector<KaRecordGap>& gaps, const std::string& notes) = 0;
  // Drops everything; the name keeps what it held.
  virtual void abandon() = 0;
  virtual long long bytes() const = 0;  // bytes of the file as it stands so far
  virtual uint64_t rows() const = 0;
  const std::string& error() const { return error_; }

protected:
  std::string error_;
};

#endif
