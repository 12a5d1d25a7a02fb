/*
 * Gathers rows of numbers in memory blocks and writes them at the end as one named MATLAB level 4
 * matrix. start opens the file and the first block, reserve optionally allocates blocks in
 * advance, save copies one row per call, and end writes the matrix and commits the file. The first
 * row fixes the column count. Filled blocks wait in bufferQueue_ in the order recorded, buffer_
 * holds the current one and spare_ the ones set aside.
 */
#include "utility/KaMatlab.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "KaMatlabFormat.h"

KaMatlab::KaMatlab()
    : endian_(0), columns_(0), type_(KA_MATLAB_FLOAT), rowCount_(0), rowSize_(0), reported_(0) {
  endian_ = getEndian();
}

// A recording still open is written out here, before the blocks go.
KaMatlab::~KaMatlab() {
  end();
  release();
}

int KaMatlab::getEndian() {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return 1;
#else
  return 0;
#endif
}

int KaMatlab::rows() const { return static_cast<int>(bufferQueue_.size()) * rowsPerBlock() + rowCount_; }

std::unique_ptr<char[]> KaMatlab::newBlock(int touch) {
  std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockBytes]);
  // Writing every page now is what spares the servo tick the page faults.
  if (block && touch) memset(block.get(), 0, kBlockBytes);
  return block;
}

void KaMatlab::release() {
  buffer_.reset();
  bufferQueue_.clear();
  spare_.clear();
}

int KaMatlab::start(const char* filename, const char* name, KaMatlabType type) {
  // Finishes the earlier recording first; if that fails, the only sign is on stderr.
  if (file_.isOpen()) end();
  if (!file_.open(filename)) {
    fprintf(stderr, "unable to open outfile %s\n", filename ? filename : "(null)");
    return 0;
  }
  name_ = name ? name : "";
  type_ = type;
  columns_ = 0;
  rowCount_ = 0;
  rowSize_ = 0;
  reported_ = 0;
  bufferQueue_.clear();
  // With room for 16 block pointers, the first 16 full blocks are queued without reallocating.
  bufferQueue_.reserve(16);
  buffer_ = newBlock(0);
  if (!buffer_) {
    fprintf(stderr, "Couldn't create gather buffer.\n");
    file_.abandon();
    return 0;
  }
  return 1;
}

int KaMatlab::reserve(int rows, int columns) {
  if (!buffer_ || rows < 0 || columns <= 0) return 0;
  long rowBytes = static_cast<long>(columns) * elementSize();
  if (rowBytes > kBlockBytes) return 0;
  long perBlock = kBlockBytes / rowBytes;
  // rows is the total for the recording, not an addition. At 100 rows a block, 250 rows need (250
  // + 99) / 100 = 3 blocks, and those already held count towards them.
  long blocks = (rows + perBlock - 1) / perBlock;
  long have = 1 + static_cast<long>(bufferQueue_.size() + spare_.size());
  // The current block's pages too: a fresh block's pages are not yet there.
  memset(buffer_.get() + static_cast<long>(rowCount_) * rowSize_, 0,
         kBlockBytes - static_cast<long>(rowCount_) * rowSize_);
  spare_.reserve(spare_.size() + (blocks > have ? blocks - have : 0));
  for (; have < blocks; have++) {
    std::unique_ptr<char[]> block = newBlock(1);
    if (!block) {
      fprintf(stderr, "Couldn't create gather buffer.\n");
      return 0;
    }
    spare_.push_back(std::move(block));
  }
  if (static_cast<long>(bufferQueue_.capacity()) < blocks) bufferQueue_.reserve(blocks);
  return 1;
}

void KaMatlab::save(const void* row, int n) {
  if (!buffer_ || row == nullptr || n <= 0) {
    if (!reported_)
      fprintf(stderr, "KaMatlab::save(): %s; row not stored\n",
              !buffer_ ? "no recording started" : "no elements in the row");
    reported_ = 1;
    return;
  }
  if (columns_ == 0) {
    columns_ = n;
    long bytes = static_cast<long>(n) * elementSize();
    // One byte more than a block marks a row that cannot fit; the full product might not fit an
    // int.
    rowSize_ = bytes > kBlockBytes ? kBlockBytes + 1 : static_cast<int>(bytes);
  } else if (columns_ != n) {
    fprintf(stderr, "Attempted to change number of columns in gather matrix.\n");
    exit(1);
  }
  if (rowSize_ > kBlockBytes) {
    if (!reported_)
      fprintf(stderr,
              "KaMatlab::save(): a row of %d elements is wider than a block of %d bytes; not stored\n", n,
              kBlockBytes);
    reported_ = 1;
    return;
  }
  if (static_cast<long>(rowCount_ + 1) * rowSize_ > kBlockBytes) {
    std::unique_ptr<char[]> next;
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    } else {
      next = newBlock(0);
    }
    if (!next) {
      fprintf(stderr, "Couldn't create gather buffer.\n");
      exit(1);
    }
    // A block is queued only when no further row fits, so queued blocks hold equal numbers of
    // rows; rows() and writeMatrix count on that.
    bufferQueue_.push_back(std::move(buffer_));
    buffer_ = std::move(next);
    rowCount_ = 0;
  }
  memcpy(buffer_.get() + static_cast<long>(rowCount_) * rowSize_, row, rowSize_);
  rowCount_++;
}

// The elements column after column: element (i, j) of the matrix is row i's
// element j, wherever that row sits in the blocks.
int KaMatlab::writeMatrix() {
  FILE* f = file_.stream();
  const int rowCount = rows();
  if (!kaMatlabWriteHeader(f, endian_, type_, rowCount, columns_, name_.c_str())) return 0;

  const int size = elementSize();
  const int perBlock = rowsPerBlock();
  // Collects scattered elements so that fwrite runs once per 64 KiB rather than once per element.
  char staging[65536];
  const int stagingElements = static_cast<int>(sizeof(staging)) / size;
  for (int j = 0; j < columns_; j++) {
    int held = 0;
    for (int i = 0; i < rowCount; i++) {
      // With 100 rows a block, row 250 is row 50 of block 2; an index past the queue means the
      // current block.
      const size_t block = static_cast<size_t>(i / perBlock);
      const char* base = block < bufferQueue_.size() ? bufferQueue_[block].get() : buffer_.get();
      memcpy(staging + held * size,
             base + static_cast<long>(i % perBlock) * rowSize_ + static_cast<long>(j) * size, size);
      if (++held == stagingElements) {
        if (fwrite(staging, size, held, f) != static_cast<size_t>(held)) return 0;
        held = 0;
      }
    }
    if (held > 0 && fwrite(staging, size, held, f) != static_cast<size_t>(held)) return 0;
  }
  return 1;
}

int KaMatlab::end() {
  if (!file_.isOpen()) return 1;
  const std::string path = file_.path();
  int ok = 1;
  // With no rows stored nothing is written, and commit still leaves an empty file.
  if (rows() > 0 && columns_ > 0 && rowSize_ <= kBlockBytes && !writeMatrix()) {
    ok = 0;
    // errno is read before abandon can change it; abandoning leaves a file already at the path
    // untouched.
    fprintf(stderr, "KaMatlab::end(): can't save %s (write): %s\n", path.c_str(), strerror(errno));
    file_.abandon();
  }
  if (ok && !file_.commit()) {
    ok = 0;
    fprintf(stderr, "KaMatlab::end(): can't save %s (%s): %s\n", path.c_str(), file_.step(),
            strerror(file_.error()));
  }
  release();
  columns_ = 0;
  rowCount_ = 0;
  rowSize_ = 0;
  return ok;
}
