/*
 * Collects samples into a column-major buffer sized for the announced count, then hands it to the
 * writer as one matrix. Whether a recording is active is the writer's open state, so begin() opens
 * the file before any sample is accepted, and save() and discard() both leave the object ready for
 * another begin().
 */
#include "KaGatherRecording.h"

#include <stdio.h>
#include <string.h>

#include <new>

int KaGatherRecording::begin(int count, const char* name, int nameBytes) {
  discard();
  int length = 0;
  while (length < nameBytes && name[length] != 0) length++;
  if (count <= 0) {
    printf("error: no samples to gather (%d)\n", count);
    return 0;
  }
  // A length equal to the limit is refused as well, because file_ also needs room for the zero
  // byte.
  if (length >= KA_GATHER_FILENAME_MAX) {
    printf("error: output file name longer than %d characters\n", KA_GATHER_FILENAME_MAX - 1);
    return 0;
  }
  memcpy(file_, name, length);
  file_[length] = 0;
  if (!writer_.start(file_)) return 0;
  total_ = count;
  printf("\n\n<%s>: is the output file!\n\n", file_);
  return 1;
}

KaGatherRecording::AddResult KaGatherRecording::add(const float* values, int n) {
  if (!active()) {
    printf("error: file not open\n");
    return KA_SAMPLE_REFUSED;
  }
  if (rows_ >= total_) {
    printf("error: sample beyond the %d of the recording; not stored\n", total_);
    return KA_SAMPLE_REFUSED;
  }
  if (columns_ == 0) {
    if (n <= 0) {
      printf("error: a sample with no values; not stored\n");
      return KA_SAMPLE_REFUSED;
    }
    // The width is known only from the first sample, so the buffer is allocated here for the full
    // count. The cast makes the product size_t: 50000 samples of 50000 values would overflow an
    // int.
    samples_.reset(new (std::nothrow) float[static_cast<size_t>(total_) * n]);
    if (!samples_) {
      printf(
          "\n\nerror: recording not saved: no memory for %d samples of %d values; nothing under <%s> has "
          "changed\n\n",
          total_, n, file_);
      discard();
      return KA_SAMPLE_NO_ROOM;
    }
    columns_ = n;
  } else if (n != columns_) {
    printf("error: a sample of %d values in a recording of %d; not stored\n", n, columns_);
    return KA_SAMPLE_REFUSED;
  }
  // Columns are total_ apart while recording: with total_ 5, value 1 of row 2 goes to index 7.
  for (int j = 0; j < columns_; j++) samples_[static_cast<size_t>(j) * total_ + rows_] = values[j];
  rows_++;
  return KA_SAMPLE_STORED;
}

// With 2 of 5 rows and 3 columns, column 1 moves from index 5 to 2 and column 2 from 10 to 4.
// Going upwards, no column is overwritten before it has moved; memmove is needed because a
// column's old and new places can overlap, as with 4 rows of 5.
int KaGatherRecording::save(const char* reason) {
  if (!active()) return 0;
  const int partial = rows_ < total_;
  if (rows_ == 0) {
    // Nothing came, so nothing is lost: the name keeps what it held.
    printf("\n\nrecording ended before any sample was stored: nothing saved in <%s> (%s)\n\n", file_,
           reason ? reason : "ended");
    discard();
    return 1;
  }
  // A recording cut short: its columns close up to the rows that came.
  if (partial)
    for (int j = 1; j < columns_; j++)
      memmove(&samples_[static_cast<size_t>(j) * rows_], &samples_[static_cast<size_t>(j) * total_],
              sizeof(float) * rows_);
  int ok = writer_.save("A", kaGather::KA_MATLAB_FLOAT, samples_.get(), rows_, columns_);
  // end() stands before ok so that it runs even after a failed save(), when it reports the failure
  // and drops the file.
  ok = writer_.end() && ok;
  if (!ok)
    printf(
        "\n\nerror: recording not saved: <%s> could not be written (see above); nothing under that name has "
        "changed\n\n",
        file_);
  else if (partial)
    printf("\n\npartial recording: (%d of %d) samples saved in <%s> (%s)\n\n", rows_, total_, file_,
           reason ? reason : "ended early");
  else
    printf("\n\n(%d) data are saved in <%s>\n\n", rows_, file_);
  discard();
  return ok;
}

void KaGatherRecording::discard() {
  writer_.abandon();
  samples_.reset();
  total_ = rows_ = columns_ = 0;
}
