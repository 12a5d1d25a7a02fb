#ifndef KA_GATHER_MATLAB_H
#define KA_GATHER_MATLAB_H

#include "utility/KaAtomicFile.h"

// The logger's own direct writer of MATLAB level 4 MAT-files. The class
// library has a buffered writer of the same name ("utility/KaMatlab.h",
// ::KaMatlab); this one lives in namespace kaGather, so a program that
// links both has two distinct classes, never one in place of the other.

namespace kaGather {

// Element type of a matrix: ten times the MAT-file precision digit.
enum KaMatlabType {
  KA_MATLAB_DOUBLE = 0,  // IEEE double, 8 bytes
  KA_MATLAB_FLOAT = 10,  // IEEE single, 4 bytes
  KA_MATLAB_INT = 20     // 32-bit signed integer, 4 bytes
};

// The caller holds a whole matrix in memory and appends it with one save().
//
// save() writes the elements exactly as the caller's buffer holds them. A
// MAT-file stores a matrix column after column, so the caller passes
// column-major data: element (i, j) at data[j * rows + i].
//
// The file is written under a temporary name beside the one asked for and
// renamed into place by end() once every record is written (KaAtomicFile):
// the name shows either what it held before or the whole new file. Calling
// order: start, any number of save, end (or abandon, which keeps nothing).
//
// Problems go to the standard error stream: a file that cannot be created
// ("unable to open outfile <name>", start returns 0), an unknown element
// type (header and name written, no data), a save without an open file
// (nothing written), a write that fails (save returns 0 and end then
// abandons the file), a file that cannot be completed ("KaMatlab::end():
// can't save <name> (<step>): <reason>", end returns 0).
class KaMatlab {
public:
  KaMatlab();
  ~KaMatlab();  // end(): what was saved is kept

  int start(const char* filename);  // 1 or 0; ends a file still open first
  // Appends one matrix record: 1, or 0 when it could not be written.
  int save(const char* name, KaMatlabType type, const void* data, int rows, int cols);
  // Puts the file in place: 1 when it is whole under its name (or none was
  // open), 0 when it failed; the name then keeps what it held before.
  int end();
  void abandon();  // drops the file; the name keeps what it held
  int Endian();    // 1 on a little-endian host
  int isOpen() const { return file_.isOpen(); }

private:
  KaMatlab(const KaMatlab&) = delete;
  KaMatlab& operator=(const KaMatlab&) = delete;

  int endian_;
  KaAtomicFile file_;
  int failed_;  // a save of this file failed: it is never put in place
};

}  // namespace kaGather

#endif
