/*
 * Keeps a fixed number of flags packed into 32-bit words and hands out the lowest free one, which
 * lets callers use it as an allocator of small indices. set, clear and test share one split of the
 * bit number, and the rest is built on them.
 */
#include "utility/KaBitmap.h"

#include <assert.h>
#include <stdio.h>

KaBitmap::KaBitmap(int numBits) : numBits_(numBits), bitsPerWord_(32), words_(nullptr) {
  assert(numBits > 0);
  // Rounds up, so 33 bits take (33 + 31) / 32 = 2 words.
  int numWords = (numBits_ + bitsPerWord_ - 1) / bitsPerWord_;
  words_ = new unsigned int[numWords];
  for (int w = 0; w < numWords; w++) words_[w] = 0;
  for (int n = 0; n < numBits_; n++) clear(n);
}

KaBitmap::~KaBitmap() { delete[] words_; }

void KaBitmap::set(int n) {
  assert(n >= 0 && n < numBits_);
  // Bit 37 is bit 5 of word 1.
  words_[n / bitsPerWord_] |= 1u << (n % bitsPerWord_);
  assert(test(n));
}

void KaBitmap::clear(int n) {
  assert(n >= 0 && n < numBits_);
  words_[n / bitsPerWord_] &= ~(1u << (n % bitsPerWord_));
  assert(!test(n));
}

int KaBitmap::test(int n) const {
  assert(n >= 0 && n < numBits_);
  return (words_[n / bitsPerWord_] >> (n % bitsPerWord_)) & 1u ? 1 : 0;
}

int KaBitmap::findAndSet() {
  for (int n = 0; n < numBits_; n++) {
    if (!test(n)) {
      set(n);
      return n;
    }
  }
  // No bit was clear, and callers must check for this before using the result as an index.
  return -1;
}

int KaBitmap::numClear() const {
  int count = 0;
  for (int n = 0; n < numBits_; n++)
    if (!test(n)) count++;
  return count;
}

void KaBitmap::display() const {
  printf("KaBitmap::display(): %d bits: set:\n", numBits_);
  for (int n = 0; n < numBits_; n++)
    if (test(n)) printf("%d,", n);
  printf("\n");
}

// Needs a fresh bitmap of at least 32 bits, because it sets bit 31.
void KaBitmap::selfTest() {
  assert(numClear() == numBits_);
  assert(findAndSet() == 0);
  set(31);
  assert(test(0) && test(31));
  assert(findAndSet() == 1);
  clear(0);
  clear(1);
  clear(31);
  for (int n = 0; n < numBits_; n++) set(n);
  assert(findAndSet() == -1);
  for (int n = 0; n < numBits_; n++) clear(n);
  assert(numClear() == numBits_);
}
