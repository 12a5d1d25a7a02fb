#ifndef KA_MATLAB_FORMAT_H
#define KA_MATLAB_FORMAT_H

// The head of one matrix record of a MATLAB level 4 MAT-file, shared by the
// class library's buffered writer and the logger's direct one; private to
// the build (not installed, not part of either class's interface).
//
// One record: a 20-byte header of 32-bit integers in the host's byte order
// (type word, rows, columns, 0 for a real matrix, length of the name with
// its zero byte), the name with its zero byte, then the elements column
// after column. The type word is the element type (ten times the precision
// digit: 0 double, 10 single, 20 32-bit integer), plus 1000 on a big-endian
// host.

#include <stdint.h>
#include <stdio.h>
#include <string.h>

// Writes the header and the name of a record of rows x columns elements of
// type; the caller writes the elements behind them. littleEndian: 1 on a
// little-endian host. Returns 1, or 0 when a write failed.
inline int kaMatlabWriteHeader(FILE* f, int littleEndian, int type, int rows, int columns, const char* name) {
  const int32_t nameBytes = static_cast<int32_t>(strlen(name) + 1);
  const int32_t header[5] = {(littleEndian ? 0 : 1000) + type, rows, columns, 0, nameBytes};
  return fwrite(header, sizeof(header), 1, f) == 1 &&
         fwrite(name, 1, nameBytes, f) == static_cast<size_t>(nameBytes);
}

#endif
