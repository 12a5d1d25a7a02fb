#ifndef KA_BITMAP_H
#define KA_BITMAP_H

// A fixed-size set of bits, used as an allocator of small integer
// identifiers: findAndSet() hands out the lowest free number and clear(n)
// gives it back. The bounded containers manage their preallocated pools of
// entries with one, so that nothing is allocated once they are built.
//
// A set bit means the identifier is in use. Bit n lives in word n / 32 at
// bit position n % 32 (bit 0 the least significant); bits beyond numBits in
// the last word are never touched.
//
// An index outside 0 .. numBits - 1 is a programming error and stops the
// program with "n >= 0 && n < numBits_". A full bitmap is not an error:
// findAndSet() returns -1 and changes nothing.
class KaBitmap {
public:
  explicit KaBitmap(int numBits);  // numBits > 0; every bit starts clear
  ~KaBitmap();

  KaBitmap(const KaBitmap&) = delete;
  KaBitmap& operator=(const KaBitmap&) = delete;

  void set(int n);
  void clear(int n);
  int test(int n) const;  // 1 when bit n is set, else 0

  // Sets the lowest clear bit and returns its index; -1 when every bit is
  // set. Scans from bit 0 on every call, so a pool refills from its low end.
  int findAndSet();

  int numClear() const;  // clear bits among 0 .. numBits - 1
  int numBits() const { return numBits_; }

  // Prints "KaBitmap::display(): <numBits> bits: set:", then every set bit
  // as "<n>," in increasing order on one line.
  void display() const;

  // Exercises a freshly built bitmap of at least 32 bits and leaves it all
  // clear; stops the program at the first check that fails.
  void selfTest();

private:
  int numBits_;
  int bitsPerWord_;
  unsigned int* words_;
};

#endif
