#ifndef KA_GATHER_MATLAB_H
#define KA_GATHER_MATLAB_H

#include <stdio.h>

// Element type of a matrix: ten times the MAT-file precision digit.
enum KaMatlabType {
  KA_MATLAB_DOUBLE = 0,   // IEEE double, 8 bytes
  KA_MATLAB_FLOAT = 10,   // IEEE single, 4 bytes
  KA_MATLAB_INT = 20      // 32-bit signed integer, 4 bytes
};

// Direct writer of MATLAB level 4 MAT-files, used by the logger: the caller
// holds a whole matrix in memory and appends it with one save().
//
// save() writes the elements exactly as the caller's buffer holds them. A
// MAT-file stores a matrix column after column, so the caller passes
// column-major data: element (i, j) at data[j * rows + i].
//
// Calling order: start, any number of save, end. Problems go to the
// standard error stream: a file that cannot be opened (start returns 0),
// an unknown element type (header and name written, no data), a save
// without an open file (nothing written). Write errors are not checked.
class KaMatlab {
public:
  KaMatlab();
  ~KaMatlab();

  int start(const char* filename);   // 1 or 0; closes a file still open first
  void save(const char* name, KaMatlabType type, const void* data, int rows, int cols);
  void end();                        // closes the file if one is open
  int Endian();                      // 1 on a little-endian host

private:
  KaMatlab(const KaMatlab&) = delete;
  KaMatlab& operator=(const KaMatlab&) = delete;

  int endian_;
  FILE* filePtr_;
};

#endif
