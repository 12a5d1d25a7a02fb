#ifndef KA_VECTOR_H
#define KA_VECTOR_H

// A float vector whose size is chosen at construction (the fixed-size
// KaVector3 and KaVector6 cover geometry; this one carries per-joint or
// per-channel data such as the inputs and outputs of a Filter).
//
// The constructor allocates and sets every element to 0; element access
// never allocates. Indices run from 0 to size() - 1; an index outside is a
// programming error and stops the program.
class KaVector {
public:
  explicit KaVector(int size);
  KaVector(const KaVector& other);
  // Copies the elements; both vectors must have the same size.
  KaVector& operator=(const KaVector& other);
  ~KaVector();

  int size() const { return size_; }
  float& operator[](int i);
  float operator[](int i) const;

private:
  int size_;
  float* data_;
};

#endif
