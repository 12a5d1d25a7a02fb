/*
 * Writes matrix records to a file that takes its final name only when end() commits it. A failed
 * write is remembered in failed_ until the next start() or abandon(), so end() can refuse the
 * whole file.
 */
#include "KaMatlab.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "KaMatlabFormat.h"

namespace kaGather {

KaMatlab::KaMatlab() : endian_(0), failed_(0) { endian_ = Endian(); }

KaMatlab::~KaMatlab() { end(); }

int KaMatlab::Endian() {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return 1;
#else
  return 0;
#endif
}

int KaMatlab::start(const char* filename) {
  if (file_.isOpen()) end();
  failed_ = 0;
  if (!file_.open(filename)) {
    fprintf(stderr, "unable to open outfile %s\n", filename);
    return 0;
  }
  return 1;
}

void KaMatlab::abandon() {
  file_.abandon();
  failed_ = 0;
}

int KaMatlab::end() {
  if (!file_.isOpen()) return 1;
  // One failed record condemns the file even if later saves succeed, since a damaged record may
  // lie in the middle of it.
  if (failed_) {
    fprintf(stderr, "KaMatlab::end(): can't save %s: a write failed\n", file_.path().c_str());
    abandon();
    return 0;
  }
  if (!file_.commit()) {
    fprintf(stderr, "KaMatlab::end(): can't save %s (%s): %s\n", file_.path().c_str(), file_.step(),
            strerror(file_.error()));
    return 0;
  }
  return 1;
}

int KaMatlab::save(const char* name, KaMatlabType type, const void* data, int rows, int cols) {
  // An empty matrix counts as success and leaves no record, even when no file is open.
  if (rows <= 0 || cols <= 0) return 1;
  FILE* f = file_.stream();
  if (!f) {
    fprintf(stderr, "KaMatlab::save(): no open file\n");
    return 0;
  }
  int ok = kaMatlabWriteHeader(f, endian_, type, rows, cols, name);

  size_t elementSize = 0;
  switch (type) {
    case KA_MATLAB_DOUBLE:
      elementSize = 8;
      break;
    case KA_MATLAB_FLOAT:
    case KA_MATLAB_INT:
      elementSize = 4;
      break;
    default:
      fprintf(stderr, "KaMatlab::save(): unknown type\n");
      break;
  }
  const size_t count = static_cast<size_t>(rows) * cols;
  // An unknown type keeps elementSize at 0, so the data is skipped and the result stays that of
  // the header.
  if (ok && elementSize > 0) ok = fwrite(data, elementSize, count, f) == count;
  if (!ok) {
    fprintf(stderr, "KaMatlab::save(): can't write %s: %s\n", file_.path().c_str(), strerror(errno));
    failed_ = 1;
  }
  return ok;
}

}  // namespace kaGather
