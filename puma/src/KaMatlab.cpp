#include "KaMatlab.h"

#include <stdint.h>
#include <string.h>

KaMatlab::KaMatlab() : endian_(0), filePtr_(nullptr) { endian_ = Endian(); }

KaMatlab::~KaMatlab() { end(); }

int KaMatlab::Endian() {
  int one = 1;
  return *reinterpret_cast<char*>(&one) != 0 ? 1 : 0;
}

int KaMatlab::start(const char* filename) {
  if (filePtr_) end();
  filePtr_ = fopen(filename, "w");
  if (!filePtr_) {
    fprintf(stderr, "unable to open outfile %s\n", filename);
    return 0;
  }
  return 1;
}

void KaMatlab::end() {
  if (filePtr_) fclose(filePtr_);
  filePtr_ = nullptr;
}

void KaMatlab::save(const char* name, KaMatlabType type, const void* data, int rows, int cols) {
  if (rows <= 0 || cols <= 0) return;
  if (!filePtr_) {
    fprintf(stderr, "KaMatlab::save(): no open file\n");
    return;
  }
  int32_t header[5];
  header[0] = (endian_ ? 0 : 1000) + type;
  header[1] = rows;
  header[2] = cols;
  header[3] = 0;
  header[4] = static_cast<int32_t>(strlen(name) + 1);
  fwrite(header, sizeof(header), 1, filePtr_);
  fwrite(name, 1, header[4], filePtr_);

  size_t elementSize;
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
      return;
  }
  fwrite(data, elementSize, static_cast<size_t>(rows) * cols, filePtr_);
}
