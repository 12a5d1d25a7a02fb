/*
 * Holds a float array whose length is fixed at construction; each vector owns its own storage.
 */
#include "matrix/KaVector.h"

#include <assert.h>

KaVector::KaVector(int size) : size_(size), data_(0) {
  assert(size >= 0);
  // Size 0 still gets one element, so data_ always points to an allocation.
  data_ = new float[size > 0 ? size : 1];
  for (int i = 0; i < size_; i++) data_[i] = 0.0f;
}

KaVector::KaVector(const KaVector& other) : size_(other.size_), data_(0) {
  data_ = new float[size_ > 0 ? size_ : 1];
  for (int i = 0; i < size_; i++) data_[i] = other.data_[i];
}

KaVector& KaVector::operator=(const KaVector& other) {
  // Assignment copies values without reallocating, so both sizes must match.
  assert(size_ == other.size_);
  for (int i = 0; i < size_; i++) data_[i] = other.data_[i];
  return *this;
}

KaVector::~KaVector() { delete[] data_; }

float& KaVector::operator[](int i) {
  assert(i >= 0 && i < size_);
  return data_[i];
}

float KaVector::operator[](int i) const {
  assert(i >= 0 && i < size_);
  return data_[i];
}
