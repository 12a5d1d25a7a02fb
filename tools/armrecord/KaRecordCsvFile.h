#ifndef KA_RECORD_CSV_FILE_H
#define KA_RECORD_CSV_FILE_H

#include <string>
#include <vector>

#include "KaRecordSignals.h"
#include "KaRecordSink.h"
#include "utility/KaAtomicFile.h"

// A recording as comma-separated values, streamed as it comes (under a
// temporary name, renamed into place by finish()): a header row, then one
// row per tick. Columns: tick, time (tick / rate, every digit a double
// needs), status, q1..q6, dq1..dq6, tau1..tau6, force1..force6,
// accel1..accel6, then the program's own signals under their names, as far
// as asked for. The program signals' columns are those named by the time of
// the first row (and any asked for by name); a signal named later has no
// column, and is reported once. An empty field is a signal not given.
class KaRecordCsvFile : public KaRecordSink {
public:
  KaRecordCsvFile(const std::string& path, const KaRecordSignals& signals);

  int begin(const KaRecordRun& run) override;
  int add(const KaTelemetrySample& s, const KaRecordNames& names, int count) override;
  int finish(const std::vector<KaRecordGap>& gaps, const std::string& notes) override;
  void abandon() override;
  long long bytes() const override { return bytes_; }
  uint64_t rows() const override { return rows_; }

private:
  int writeHeader(const KaRecordNames& names, int count);

  std::string path_;
  KaRecordSignals signals_;
  KaRecordRun run_;
  KaAtomicFile file_;
  std::vector<std::string> users_;  // the program signals' columns
  int headed_;
  int warned_;
  long long bytes_;
  unsigned long long rows_;
};

#endif
