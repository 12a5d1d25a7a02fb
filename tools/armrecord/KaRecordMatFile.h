#ifndef KA_RECORD_MAT_FILE_H
#define KA_RECORD_MAT_FILE_H

#include <string>
#include <vector>

#include "KaRecordSignals.h"
#include "KaRecordSink.h"
#include "utility/KaAtomicFile.h"

// A recording as a MATLAB level 4 MAT-file, one named matrix per signal
// (loads in Octave, MATLAB and scipy):
//
//   tick    N x 1 double    the tick numbers
//   time    N x 1 double    tick / rate, in seconds
//   status  N x 1 int32     the ring's status bits
//   q dq tau force accel    N x 6 single
//   NAME    N x 1 single    each program signal under its name (NaN in the
//                           rows where the program did not give it)
//   rate    1 x 1 double    ticks per second
//   gaps    G x 2 double    first missing tick and count (only with gaps)
//   units   text            the units and the joint convention
//   notes   text            the ring, the run, how the recording ended
//
// A level-4 matrix is stored column after column, so a long recording cannot
// be written row by row: each column is spooled to a temporary file of its
// own beside the output (unlinked at once: nothing is left behind if the
// program is killed), with a small buffer each, and finish() assembles the
// MAT-file from the spools. Memory stays bounded whatever the length; the
// disk holds the recording twice while it is assembled.
class KaRecordMatFile : public KaRecordSink {
public:
  KaRecordMatFile(const std::string& path, const KaRecordSignals& signals);
  ~KaRecordMatFile() override;

  int begin(const KaRecordRun& run) override;
  int add(const KaTelemetrySample& s, const KaRecordNames& names, int count) override;
  int finish(const std::vector<KaRecordGap>& gaps, const std::string& notes) override;
  void abandon() override;
  long long bytes() const override;
  uint64_t rows() const override { return rows_; }

  static const int kBufferBytes = 64 * 1024;  // per column
  static const int kMostUserSignals = 32;     // names kept over a whole run

private:
  void drop();  // abandon(), without dynamic binding (the destructor calls it)
  struct Column {
    int fd;
    std::vector<char> buffer;
    size_t used;
    unsigned long long spooled;
  };
  struct Variable {
    std::string name;
    int type;   // the MAT-file's element type: 0 double, 10 single, 20 int32
    int first;  // its first column
    int width;
    unsigned long long startRow;  // rows before its first (program signals named late)
    std::string userName;         // a program signal's own name
  };
  int addVariable(const std::string& name, int type, int width, const std::string& userName);
  int put(int column, const void* value, int bytes);
  int drain(Column& c);
  int fail(const std::string& what, int err);
  int elementBytes(int type) const { return type == 0 ? 8 : 4; }

  std::string path_;
  KaAtomicFile file_;  // the MAT-file, while finish() writes it
  KaRecordSignals signals_;
  KaRecordRun run_;
  std::vector<Column> columns_;
  std::vector<Variable> variables_;
  size_t firstUser_;  // variables_ from here on are the program's signals
  unsigned long long rows_;
  uint32_t namesSeq_;  // the names the mapping below was made for
  int haveMap_;
  int map_[KA_TELEMETRY_USER_SIGNALS];  // variable of each of the sample's program signals, or -1
  int failed_;
  int warnedFull_;
};

#endif
