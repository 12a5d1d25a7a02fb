#ifndef KA_GATHER_RECORDING_H
#define KA_GATHER_RECORDING_H

#include <memory>

#include "KaMatlab.h"
#include "network/KaProtocol.h"

// One recording of the logger: the samples the control program sends for
// it and the MAT-file they go to, as one single-precision matrix "A" with
// one sample per row, in the order received.
//
// begin() checks the request before it touches anything: a count below 1,
// a name too long for KA_GATHER_FILENAME_MAX or a file that cannot be
// created beside the name are refused and leave whatever the name held. The
// first sample fixes the number of columns (the floats it carries); a
// sample of another width is reported and not stored.
//
// The file appears under its name only once it is whole (the writer writes
// a temporary file and renames it into place): save() writes the rows held,
// all of them (a complete recording) or those that came (a recording cut
// short, with its reason). What it prints on standard output:
//   "\n\n(N) data are saved in <FILE>\n\n"          a complete recording
//   "\n\npartial recording: (K of N) samples saved in <FILE> (REASON)\n\n"
//   "\n\nrecording ended before any sample was stored: nothing saved in <FILE> ..."
//   "error: recording not saved: ..."              the file could not be
//                                                  written; nothing under
//                                                  the name has changed
class KaGatherRecording {
public:
  enum AddResult {
    KA_SAMPLE_STORED = 1,
    KA_SAMPLE_REFUSED = 0,  // reported: no recording, another width
    KA_SAMPLE_NO_ROOM = -1  // reported: no memory for the recording, which is over
  };

  KaGatherRecording() = default;
  ~KaGatherRecording() { discard(); }

  // A new recording of count samples into the file named by the first
  // nameBytes bytes of name (up to a zero byte): 1, or 0 when refused
  // (reported). The caller saves or discards a recording still running
  // first.
  int begin(int count, const char* name, int nameBytes);
  int active() const { return writer_.isOpen(); }
  int total() const { return total_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int complete() const { return active() && rows_ == total_; }
  const char* file() const { return file_; }

  // Stores a sample of n floats as the next row.
  AddResult add(const float* values, int n);
  // Writes the rows held and ends the recording: 1 when the file is whole
  // under its name or no sample had come (then nothing is written), 0 when
  // the rows could not be saved. reason, for a recording cut
  // short, says why it ended early.
  int save(const char* reason);
  // Ends the recording keeping nothing.
  void discard();

private:
  KaGatherRecording(const KaGatherRecording&) = delete;
  KaGatherRecording& operator=(const KaGatherRecording&) = delete;

  kaGather::KaMatlab writer_;
  char file_[KA_GATHER_FILENAME_MAX] = {0};
  int total_ = 0;
  int rows_ = 0;
  int columns_ = 0;
  // The rows, column after column as the file holds them: value j of row
  // i at samples_[j * total_ + i].
  std::unique_ptr<float[]> samples_;
};

#endif
