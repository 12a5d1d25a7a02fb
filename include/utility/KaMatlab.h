#ifndef KA_MATLAB_H
#define KA_MATLAB_H

#include <memory>
#include <string>
#include <vector>

#include "utility/KaAtomicFile.h"

// Records one row of numbers per servo tick and writes them, when the
// recording ends, as one matrix of a MATLAB level 4 MAT-file (loadable by
// MATLAB, Octave `load` and scipy.io.loadmat).
//
// Calling order: start, then save once per row (every row of a recording
// has the width of the first), then end. save() only copies the row into
// blocks of kBlockBytes held in memory; it allocates a fresh block only
// when one is full (every floor(kBlockBytes / row bytes) rows), unless
// reserve() provided the blocks before the loop began. All file writing
// happens in end(), which takes time in proportion to the recording: call it
// outside the servo tick.
//
// The file: one record of a 20-byte header (type word, rows, columns, 0,
// name length with its zero byte), the name and the elements column after
// column, as the format requires, so row i of the loaded matrix is the i-th
// row saved. Integers in the host's byte order (little-endian on the target,
// getEndian() 1, type word = element type + 0).
//
// The file is written under a temporary name beside the one asked for and
// renamed into place once whole (see KaAtomicFile): an earlier file of that
// name survives a recording that fails. A recording that has no rows leaves
// an empty file.
//
// Reports go to the standard error stream:
//   "unable to open outfile <name>"    start() returns 0, nothing recorded
//   "Attempted to change number of columns in gather matrix."
//                                      a row of another width: exit status 1
//   "Couldn't create gather buffer."   no memory for a block: exit status 1
//                                      from save(), 0 from start()/reserve()
//   "KaMatlab::save(): ..."            a row with no recording started, or
//                                      a row wider than a block: reported
//                                      once per recording, the row dropped
//   "KaMatlab::end(): can't save <name> (<step>): <reason>"
//                                      end() returns 0; the earlier file of
//                                      the name, if any, is left as it was
//
// One thread at a time. A control program near a file-size limit should
// ignore SIGXFSZ so that end() reports the limit instead of dying of it.
class KaMatlab {
public:
  enum KaMatlabType {
    KA_MATLAB_DOUBLE = 0,  // 8 bytes per element
    KA_MATLAB_FLOAT = 10,  // 4 bytes (any value but 0 takes 4 bytes)
    KA_MATLAB_INT = 20     // 4 bytes, signed
  };
  static const int kBlockBytes = 500000;

  KaMatlab();
  ~KaMatlab();  // ends a recording still running (its matrix is written)

  // Begins a recording into filename of a matrix called name: 1, or 0 when
  // the file cannot be created there. A recording still running is ended
  // (written) first.
  int start(const char* filename, const char* name, KaMatlabType type);
  // Provides, now, every block that rows rows of columns elements need, and
  // touches their pages, so that save() neither allocates nor faults a page
  // in for that many rows. After start(): 1, or 0 (not started, a width
  // that fits no block, or no memory).
  int reserve(int rows, int columns);
  // Appends one row of n elements of the recording's type.
  void save(const void* row, int n);
  // Writes the matrix and closes the file: 1 when the file is whole under
  // its name (or no recording was running), 0 when writing it failed.
  int end();

  int getEndian();
  int rows() const;                         // rows saved in the current recording
  int columns() const { return columns_; }  // 0 until the first row

private:
  KaMatlab(const KaMatlab&) = delete;
  KaMatlab& operator=(const KaMatlab&) = delete;

  int elementSize() const { return type_ == KA_MATLAB_DOUBLE ? 8 : 4; }
  int rowsPerBlock() const { return rowSize_ > 0 ? kBlockBytes / rowSize_ : 0; }
  std::unique_ptr<char[]> newBlock(int touch);
  int writeMatrix();
  void release();

  int endian_;
  KaAtomicFile file_;  // the output file while a recording runs
  int columns_;
  std::string name_;
  KaMatlabType type_;
  int rowCount_;                                      // rows in the current block
  int rowSize_;                                       // bytes per row
  std::unique_ptr<char[]> buffer_;                    // the current block; null when no recording runs
  std::vector<std::unique_ptr<char[]>> bufferQueue_;  // full blocks, oldest first
  std::vector<std::unique_ptr<char[]>> spare_;        // blocks reserve() provided
  int reported_;                                      // a dropped row was reported in this recording
};

#endif
